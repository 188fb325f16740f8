/*
 * Builds an image in memory from section specs. The section functions fix each section's lengths
 * and checksums while they still hold the contents; BuildImage then assigns offsets, writes the
 * header and its section table, copies the stored bytes in and closes with the header checksum. A
 * header changed after that needs RefreshHeaderChecksum again.
 */
#include "tools/container/ImageWriter.h"

#include "talq/streams/BitStreamO.h"
#include "tools/container/Rle.h"
#include "update/ByteSum16.h"

#include <algorithm>
#include <limits>
#include <stdexcept>

namespace ContainerTool {
namespace {

std::array<char, 4> SectionName(std::string_view name)
{
    if (name.size() != 4)
        throw std::invalid_argument("a section name is four bytes long");
    return {name[0], name[1], name[2], name[3]};
}

std::uint32_t Length32(std::size_t size)
{
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("a section of 4 GiB or more does not fit an image");
    return static_cast<std::uint32_t>(size);
}

// Writes one record of kSectionRecordSize bytes: 4 for the name, 6 * 4 for the numbers and 16
// zeros make 44. BuildImage relies on that size, as it writes the records one after another.
void WriteSectionRecord(Talq::CBitStreamO& out, const SectionSpec& s, std::uint32_t offset)
{
    for (char c : s.name)
        out.Write8(static_cast<std::uint8_t>(c));
    out.Write32(offset);
    out.Write32(s.dataLength);
    out.Write32(s.address);
    out.Write32(s.dataChecksum);
    // A length of 0 marks a section stored as is, so both fields of the compressed form stay 0
    // there.
    out.Write32(s.compressed ? Length32(s.stored.size()) : 0);
    out.Write32(s.compressed ? s.storedChecksum : 0);
    for (int i = 0; i < 16; ++i)
        out.Write8(0);
}

}  // namespace

std::uint32_t Sum32(std::span<const std::uint8_t> bytes)
{
    std::uint32_t sum = 0;
    for (std::uint8_t b : bytes)
        sum += b;
    return sum;
}

// Bytes 01 02 sum to 3 and give 0xFFFFFFFC; no bytes at all give 0xFFFFFFFF.
std::uint32_t Checksum32(std::span<const std::uint8_t> bytes)
{
    return ~Sum32(bytes);
}

SectionSpec PlainSection(std::string_view name, std::uint32_t address, Bytes data)
{
    SectionSpec s;
    s.name = SectionName(name);
    s.address = address;
    // Length and checksum are taken before the move below empties data.
    s.dataLength = Length32(data.size());
    s.dataChecksum = Checksum32(data);
    s.stored = std::move(data);
    return s;
}

SectionSpec CompressedSection(std::string_view name, std::uint32_t address,
                              std::span<const std::uint8_t> data)
{
    if (data.empty())
        return PlainSection(name, address, {});
    return EncodedSection(name, address, data, RleCompress(data));
}

SectionSpec EncodedSection(std::string_view name, std::uint32_t address,
                           std::span<const std::uint8_t> data, Bytes stored)
{
    // An empty code would be recorded with length 0 and so read as stored as is.
    if (stored.empty())
        throw std::invalid_argument("a compressed section has at least one stored byte");
    SectionSpec s;
    s.name = SectionName(name);
    s.address = address;
    s.dataLength = Length32(data.size());
    s.dataChecksum = Checksum32(data);
    s.compressed = true;
    s.storedChecksum = Checksum32(stored);
    s.stored = std::move(stored);
    return s;
}

Bytes BuildImage(const ImageSpec& spec)
{
    if (spec.sections.size() > kImageMaxSections)
        throw std::invalid_argument("an image holds at most 16 sections");

    // Lay the sections out first: each at an even offset.
    std::vector<std::uint32_t> offsets;
    // Counted in 64 bits so that passing 4 GiB is seen rather than wrapped. A first section of 5
    // bytes at 724 ends at 729, so the next one starts at 730.
    std::uint64_t end = kImageHeaderSize;
    for (const SectionSpec& s : spec.sections) {
        end += end % 2;
        // Should rounding up reach 2^32, this offset wraps to 0, but the check below then throws
        // before it is used.
        offsets.push_back(static_cast<std::uint32_t>(end));
        end += s.stored.size();
        if (end > std::numeric_limits<std::uint32_t>::max())
            throw std::invalid_argument("the image would be 4 GiB or more");
    }

    // Zero-filled, which supplies the pad bytes between sections as well as the unused records.
    Bytes image(end, 0);
    // The stream is sized in bits and covers the header alone; the stored bytes are copied in
    // separately.
    Talq::CBitStreamO out(image.data(), kImageHeaderSize * 8);
    out.Write16(spec.version);
    out.Write8(spec.format);
    out.Write8(spec.byte3);
    out.Write16(spec.build);
    out.Write16(0);  // the header checksum, once the rest is written
    for (std::uint8_t b : spec.reserved)
        out.Write8(b);
    out.Write8(static_cast<std::uint8_t>(spec.sections.size()));
    for (std::size_t i = 0; i < spec.sections.size(); ++i)
        WriteSectionRecord(out, spec.sections[i], offsets[i]);
    // The records beyond the count stay zero.

    for (std::size_t i = 0; i < spec.sections.size(); ++i) {
        const Bytes& stored = spec.sections[i].stored;
        std::copy(stored.begin(), stored.end(), image.begin() + offsets[i]);
    }
    RefreshHeaderChecksum(image);
    return image;
}

void RefreshHeaderChecksum(Bytes& image)
{
    if (image.size() < kImageHeaderSize)
        throw std::invalid_argument("an image is at least 724 bytes long");
    // The sum starts at byte 8, behind the checksum's own bytes 6 and 7, so the old checksum does
    // not affect the new one. A sum of 0x1234 is stored as 0xEDCB.
    const std::uint16_t sum = ByteSum16(image.data() + 8, kImageHeaderSize - 8, 0);
    Talq::CBitStreamO out(image.data(), kImageHeaderSize * 8);
    out.WriteBitsAt(kHeaderChecksumOffset * 8, static_cast<std::uint16_t>(~sum), 16);
}

}  // namespace ContainerTool
