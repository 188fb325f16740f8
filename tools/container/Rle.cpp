/*
 * Encodes and decodes a run-length code made of control bytes and data. A control byte without
 * kRleRunFlag announces its value plus one literal bytes; with the flag, it announces one byte to
 * be repeated, the count being stored less kRleMinRun. The encoder takes a long enough run where
 * it stands, and otherwise adds one byte to a pending literal.
 */
#include "tools/container/Rle.h"

namespace ContainerTool {

std::vector<std::uint8_t> RleCompress(std::span<const std::uint8_t> data)
{
    std::vector<std::uint8_t> out;
    // Room for data without runs: one control byte per kRleMaxLiteral bytes, rounded up.
    out.reserve(data.size() + data.size() / kRleMaxLiteral + 1);
    std::size_t literalStart = 0;
    std::size_t literalLength = 0;
    auto flushLiteral = [&] {
        if (literalLength == 0)
            return;
        out.push_back(static_cast<std::uint8_t>(literalLength - 1));
        out.insert(out.end(), data.begin() + literalStart,
                   data.begin() + literalStart + literalLength);
        literalLength = 0;
    };

    std::size_t i = 0;
    while (i < data.size()) {
        std::size_t run = 1;
        while (run < kRleMaxRun && i + run < data.size() && data[i + run] == data[i])
            ++run;
        if (run >= kRleMinRun) {
            // The pending literal precedes the run in the data, so it has to be written first.
            flushLiteral();
            out.push_back(static_cast<std::uint8_t>(kRleRunFlag + run - kRleMinRun));
            out.push_back(data[i]);
            i += run;
            continue;
        }
        if (literalLength == 0)
            literalStart = i;
        ++literalLength;
        ++i;
        // A longer literal would not fit its control byte.
        if (literalLength == kRleMaxLiteral)
            flushLiteral();
    }
    flushLiteral();
    return out;
}

std::optional<std::vector<std::uint8_t>> RleExpand(std::span<const std::uint8_t> stored)
{
    // Empty input gives an empty result; nullopt is kept for a code cut short.
    std::vector<std::uint8_t> out;
    std::size_t i = 0;
    while (i < stored.size()) {
        const std::uint8_t c = stored[i++];
        if (c & kRleRunFlag) {
            if (i >= stored.size())
                return std::nullopt;
            out.insert(out.end(), c - kRleRunFlag + kRleMinRun, stored[i++]);
            continue;
        }
        const std::size_t n = c + 1u;
        // Compares with what is left, before any byte is read.
        if (stored.size() - i < n)
            return std::nullopt;
        out.insert(out.end(), stored.begin() + i, stored.begin() + i + n);
        i += n;
    }
    return out;
}

}  // namespace ContainerTool
