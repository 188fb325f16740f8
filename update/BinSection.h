#pragma once

// One 44-byte record of an OS image's section table: where the section's
// stored bytes lie in the image, how long its contents are on the
// instrument, where they go, and their checksums. A plain value, parsed
// from the image header by CBinFile.

#include <array>
#include <cstdint>
#include <string_view>

namespace Talq {
class CBitStreamI;
}

class BinSection {
public:
    static constexpr std::uint32_t kRecordSize = 44;

    // An all-zero record, as the unused records of a table are.
    BinSection() = default;

    // Reads one record at the stream's position and advances it by 44 bytes.
    static BinSection Read(Talq::CBitStreamI& in);

    // The four name bytes as they are stored: no terminator, not
    // necessarily printable.
    std::string_view GetName() const { return {m_name.data(), m_name.size()}; }
    std::uint32_t GetOffset() const { return m_offset; }
    std::uint32_t GetLength() const { return m_length; }
    std::uint32_t GetAddress() const { return m_address; }
    std::uint32_t GetCompressedLength() const { return m_compressedLength; }
    // Only the low 16 bits of the checksum fields take part in the tests.
    std::uint16_t GetChecksum() const { return static_cast<std::uint16_t>(m_checksum); }
    std::uint16_t GetCompressedChecksum() const
    {
        return static_cast<std::uint16_t>(m_compressedChecksum);
    }

    bool IsCompressed() const { return m_compressedLength > 0; }
    bool IsCode() const { return GetName() == "CODE"; }
    bool HasPrintableName() const;

    // The number of bytes the section occupies in the image: the compressed
    // length when compressed, else the data length.
    std::uint32_t GetStoredLength() const
    {
        return IsCompressed() ? m_compressedLength : m_length;
    }
    // The checksum that the stored bytes must match.
    std::uint16_t GetStoredChecksum() const
    {
        return IsCompressed() ? GetCompressedChecksum() : GetChecksum();
    }

private:
    std::array<char, 4> m_name{};
    std::uint32_t m_offset = 0;
    std::uint32_t m_length = 0;
    std::uint32_t m_address = 0;
    std::uint32_t m_checksum = 0;
    std::uint32_t m_compressedLength = 0;
    std::uint32_t m_compressedChecksum = 0;
    std::array<std::uint8_t, 16> m_reserved{};
};
