/*
 * Produces repeatable pseudo-random bytes from a 64-bit state, and bends a finished block of bytes
 * to a wanted 16-bit sum. Each draw advances the state, so the order of calls on one CFiller
 * decides what each call returns.
 */
#include "tools/container/Filler.h"

#include "update/ByteSum16.h"

#include <algorithm>
#include <stdexcept>

namespace ContainerTool {

std::uint64_t CFiller::Next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

std::uint32_t CFiller::Between(std::uint32_t low, std::uint32_t high)
{
    // Needs low <= high. In 32 bits the span of 0 to 0xFFFFFFFF would wrap to 0 and the modulo
    // would divide by it.
    const std::uint64_t span = std::uint64_t(high) - low + 1;
    return static_cast<std::uint32_t>(low + Next() % span);
}

std::vector<std::uint8_t> CFiller::Bytes(std::size_t count)
{
    std::vector<std::uint8_t> bytes(count);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(Next() >> 56);
    return bytes;
}

void AdjustByteSum16(std::vector<std::uint8_t>& bytes, std::uint16_t sum16)
{
    const auto length = static_cast<std::uint32_t>(bytes.size());
    // The smallest change either way: -32768 to 32767.
    int change = static_cast<std::int16_t>(static_cast<std::uint16_t>(
        sum16 - ByteSum16(bytes.data(), length, 0)));
    // With a change of +32, a last byte of 250 takes 5 and the byte before it takes up to 27.
    for (std::size_t i = bytes.size(); i > 0 && change != 0; --i) {
        std::uint8_t& b = bytes[i - 1];
        const int step = change > 0 ? std::min(change, 255 - b) : std::max(change, -int(b));
        b = static_cast<std::uint8_t>(b + step);
        change -= step;
    }
    if (change != 0)
        throw std::logic_error("too few filler bytes to reach the checksum");
}

}  // namespace ContainerTool
