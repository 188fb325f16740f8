#pragma once

// Reader of one OS image: the 724-byte header (version, build, format,
// header checksum, section table) followed by the sections' stored bytes.
// It borrows the image: the caller keeps the bytes alive and unchanged
// while the reader exists; the reader never changes, copies or frees them.
//
// Bounds: the reader only ever reads inside [image, image + length). An
// image shorter than its header, a section count above 16 or a section
// whose stored bytes reach past the image is invalid; the header of a short
// image is not read at all (every field reads as 0).

#include "update/BinSection.h"

#include <array>
#include <cstdint>

// Which step of the image test failed first, for whoever explains it (the
// container tool); the program itself only asks IsValid.
struct BinFileCheck {
    enum class Step {
        Valid,
        TooShort,         // the image is shorter than its header
        Blank,            // erased flash: the first 8 bytes are 0xFF
        HeaderChecksum,   // the header checksum does not match
        Format,           // the format byte is not 1
        SectionCount,     // more than 16 sections
        Code,             // no "CODE" section, or more than one
        SectionName,      // a section name is not printable
        SectionOutside,   // a section's stored bytes lie outside the image
        SectionChecksum,  // a section's stored bytes do not match its checksum
    };
    Step step = Step::Valid;
    unsigned section = 0;  // the failing section, for the section steps
};

class CBinFile {
public:
    static constexpr std::uint32_t kHeaderSize = 724;
    static constexpr unsigned kMaxSections = 16;
    static constexpr std::uint8_t kFormat = 1;
    // GetCodeAddress when there is no single "CODE" section.
    static constexpr std::uint32_t kNoCodeAddress = 0xFFFFFFFF;

    // Reads the header of the length bytes at image (the length is the
    // caller's promise of how many bytes are readable there).
    CBinFile(const std::uint8_t* image, std::uint32_t length);

    // The image test: IsBlank false, header checksum, format, exactly one
    // "CODE" section, then every section's name and stored-bytes checksum.
    bool IsValid() const { return Check().step == BinFileCheck::Step::Valid; }
    // The same test, telling which step failed first.
    BinFileCheck Check() const;

    std::uint16_t GetVersion() const { return m_version; }
    std::uint16_t GetBuild() const { return m_build; }
    std::uint8_t GetFormat() const { return m_format; }
    // The count as stored, even when above 16.
    unsigned GetSectionCount() const { return m_sectionCount; }
    // Record index of the table (0 to 15); an all-zero record beyond it.
    const BinSection& GetSection(unsigned index) const;
    // The load address of the one "CODE" section among the first
    // section-count records, or kNoCodeAddress when there is none or more
    // than one.
    std::uint32_t GetCodeAddress() const;
    const std::uint8_t* GetImageData() const { return m_image; }
    std::uint32_t GetImageLength() const { return m_length; }

    // Erased flash: the first 8 header bytes are all 0xFF.
    bool IsBlank() const;
    bool IsHeaderChecksumOk() const;
    // The one's complement of ByteSum16 over header bytes 8 to 723, as the
    // header checksum must read; 0 when the header was not read.
    std::uint16_t ComputeHeaderChecksum() const;
    std::uint16_t GetHeaderChecksum() const { return m_headerChecksum; }

    // True when the section's stored bytes lie inside the image.
    bool IsSectionInside(const BinSection& section) const;
    // The one's complement of ByteSum16 over the section's stored bytes, as
    // its stored checksum must read; 0 when they lie outside the image.
    std::uint16_t ComputeStoredChecksum(const BinSection& section) const;

private:
    bool HasHeader() const { return m_headerRead; }

    // The header fields, in the order of the header.
    std::uint16_t m_version = 0;
    std::uint8_t m_format = 0;
    std::uint8_t m_reserved3 = 0;
    std::uint16_t m_build = 0;
    std::uint16_t m_headerChecksum = 0;
    std::array<std::uint8_t, 11> m_reserved8{};
    std::uint8_t m_sectionCount = 0;
    std::array<BinSection, kMaxSections> m_sections{};

    const std::uint8_t* m_image;
    std::uint32_t m_length;
    bool m_headerRead = false;
};
