/*
 * Copies an image's header into fields once, in the constructor, and answers later questions from
 * those fields and the borrowed bytes. m_headerRead gates the header tests, so a short image is
 * refused before anything is summed. Check runs the tests in a fixed order, because later steps
 * rely on the header sum, section count and bounds that earlier ones have established.
 */
#include "update/BinFile.h"

#include "talq/streams/BitStreamI.h"
#include "update/ByteSum16.h"

namespace {

// Header bytes 8 to 723 are covered by the header checksum.
constexpr std::uint32_t kChecksumStart = 8;

const BinSection kEmptySection{};

}  // namespace

CBinFile::CBinFile(const std::uint8_t* image, std::uint32_t length)
    : m_image(image), m_length(length)
{
    if (image == nullptr || length < kHeaderSize)
        return;
    Talq::CBitStreamI in(image, kHeaderSize * 8);
    m_version = static_cast<std::uint16_t>(in.Read16());
    m_format = static_cast<std::uint8_t>(in.Read8());
    m_reserved3 = static_cast<std::uint8_t>(in.Read8());
    m_build = static_cast<std::uint16_t>(in.Read16());
    m_headerChecksum = static_cast<std::uint16_t>(in.Read16());
    for (std::uint8_t& b : m_reserved8)
        b = static_cast<std::uint8_t>(in.Read8());
    m_sectionCount = static_cast<std::uint8_t>(in.Read8());
    // Reads all 16 records whatever the count says: 20 bytes of fields plus 16 * 44 bytes of
    // records make up the 724 of the header.
    for (BinSection& section : m_sections)
        section = BinSection::Read(in);
    m_headerRead = !in.Failed();
}

const BinSection& CBinFile::GetSection(unsigned index) const
{
    return index < kMaxSections ? m_sections[index] : kEmptySection;
}

std::uint32_t CBinFile::GetCodeAddress() const
{
    // A count above 16 names records that do not exist; the image is invalid
    // for it anyway, so only the records that exist are looked at.
    const unsigned count = m_sectionCount < kMaxSections ? m_sectionCount : kMaxSections;
    const BinSection* code = nullptr;
    for (unsigned i = 0; i < count; ++i) {
        if (!m_sections[i].IsCode())
            continue;
        if (code != nullptr)
            return kNoCodeAddress;
        code = &m_sections[i];
    }
    return code != nullptr ? code->GetAddress() : kNoCodeAddress;
}

bool CBinFile::IsBlank() const
{
    return HasHeader() && m_version == 0xFFFF && m_format == 0xFF && m_reserved3 == 0xFF &&
           m_build == 0xFFFF && m_headerChecksum == 0xFFFF;
}

std::uint16_t CBinFile::ComputeHeaderChecksum() const
{
    if (!HasHeader())
        return 0;
    // The sum starts after the checksum field itself (bytes 6 and 7), so version, format and build
    // lie outside it and can change without a new checksum. The cast drops the high bits that ~
    // sets: a sum of 0x0102 gives 0xFEFD.
    return static_cast<std::uint16_t>(
        ~ByteSum16(m_image + kChecksumStart, kHeaderSize - kChecksumStart, 0));
}

bool CBinFile::IsHeaderChecksumOk() const
{
    return HasHeader() && ComputeHeaderChecksum() == m_headerChecksum;
}

bool CBinFile::IsSectionInside(const BinSection& section) const
{
    // 64-bit, so that an offset near 4 GiB cannot wrap round into range.
    return std::uint64_t(section.GetOffset()) + section.GetStoredLength() <= m_length;
}

std::uint16_t CBinFile::ComputeStoredChecksum(const BinSection& section) const
{
    // The 0 returned here could equal a stored checksum, so Check tests the bounds by itself
    // first. An empty section sums to 0 and must store 0xFFFF.
    if (m_image == nullptr || !IsSectionInside(section))
        return 0;
    return static_cast<std::uint16_t>(
        ~ByteSum16(m_image + section.GetOffset(), section.GetStoredLength(), 0));
}

BinFileCheck CBinFile::Check() const
{
    using Step = BinFileCheck::Step;
    if (!HasHeader())
        return {Step::TooShort};
    // Tested before the checksum, which a wholly erased header would fail too: 716 * 255 is 51508
    // modulo 65536, and its complement 14027 is not 0xFFFF.
    if (IsBlank())
        return {Step::Blank};
    if (!IsHeaderChecksumOk())
        return {Step::HeaderChecksum};
    if (m_format != kFormat)
        return {Step::Format};
    // Keeps the loop below inside m_sections; GetCodeAddress clamps the count for itself.
    if (m_sectionCount > kMaxSections)
        return {Step::SectionCount};
    if (GetCodeAddress() == kNoCodeAddress)
        return {Step::Code};
    for (unsigned i = 0; i < m_sectionCount; ++i) {
        const BinSection& section = m_sections[i];
        if (!section.HasPrintableName())
            return {Step::SectionName, i};
        if (!IsSectionInside(section))
            return {Step::SectionOutside, i};
        if (ComputeStoredChecksum(section) != section.GetStoredChecksum())
            return {Step::SectionChecksum, i};
    }
    return {Step::Valid};
}
