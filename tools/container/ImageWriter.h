#pragma once

// Writing OS images: the 724-byte header with its section table and
// checksums, then the sections' stored bytes. Used by the container tool's
// "make" commands, by the stand-in generator and by the tests' fixtures.

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace ContainerTool {

using Bytes = std::vector<std::uint8_t>;

// The one's complement of the 32-bit sum of the bytes, as the section
// records hold their checksums.
std::uint32_t Checksum32(std::span<const std::uint8_t> bytes);
// The 32-bit sum itself (modulo 2^32).
std::uint32_t Sum32(std::span<const std::uint8_t> bytes);

// One section as it goes into an image.
struct SectionSpec {
    std::array<char, 4> name{};
    std::uint32_t address = 0;
    std::uint32_t dataLength = 0;      // contents once in place
    std::uint32_t dataChecksum = 0;    // ~sum of the contents
    bool compressed = false;
    std::uint32_t storedChecksum = 0;  // ~sum of the stored bytes; 0 when as is
    Bytes stored;                      // the bytes that go into the image
};

// name: exactly four bytes (any bytes, so that fixtures can break it).
// Throws std::invalid_argument otherwise.
SectionSpec PlainSection(std::string_view name, std::uint32_t address, Bytes data);
// Compressed with the tool's run-length code. Empty contents have no
// compressed form (a compressed length of 0 means "as is"): stored as is.
SectionSpec CompressedSection(std::string_view name, std::uint32_t address,
                              std::span<const std::uint8_t> data);
// Contents and their compressed form, both given.
SectionSpec EncodedSection(std::string_view name, std::uint32_t address,
                           std::span<const std::uint8_t> data, Bytes stored);

struct ImageSpec {
    std::uint16_t version = 0;
    std::uint16_t build = 0;
    std::uint8_t format = 1;
    std::uint8_t byte3 = 0;
    // Header bytes 8 to 18, as the maker's images hold them.
    std::array<std::uint8_t, 11> reserved{0x00, 0x64};
    std::vector<SectionSpec> sections;
};

inline constexpr std::uint32_t kImageHeaderSize = 724;
inline constexpr unsigned kImageMaxSections = 16;
inline constexpr std::uint32_t kSectionRecordSize = 44;

// Byte offset of header field or section record field, for fixtures.
inline constexpr std::uint32_t kHeaderChecksumOffset = 6;
inline constexpr std::uint32_t kSectionCountOffset = 19;
inline constexpr std::uint32_t SectionRecordOffset(unsigned index)
{
    return 20 + index * kSectionRecordSize;
}

// The image: header, then the sections back to back in table order from
// offset 724, each starting at an even offset (a zero pad byte before it
// where needed). Throws std::invalid_argument for more than 16 sections or
// an image of 4 GiB or more.
Bytes BuildImage(const ImageSpec& spec);

// Recomputes the header checksum of an image of at least 724 bytes, after a
// fixture changed its header on purpose.
void RefreshHeaderChecksum(Bytes& image);

}  // namespace ContainerTool
