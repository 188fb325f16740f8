#pragma once

// Small OS images for the reader tests, made with the container tool's
// writer: three sections as the maker's images have them ("SRAM" as is,
// "CODE" compressed, "ARM0" as is, an odd length so that a pad byte follows
// nothing), a few hundred bytes in all.

#include "tools/container/ImageWriter.h"

#include <cstdint>
#include <string_view>

namespace FennikTest {

using ContainerTool::Bytes;

inline ContainerTool::ImageSpec SmallImageSpec()
{
    Bytes sram(40);
    for (std::size_t i = 0; i < sram.size(); ++i)
        sram[i] = static_cast<std::uint8_t>(i * 7 + 3);
    Bytes code(300, 0x5A);  // compresses well: mostly runs
    for (std::size_t i = 0; i < code.size(); i += 17)
        code[i] = static_cast<std::uint8_t>(i);
    const Bytes arm0{1, 2, 3, 4, 5, 6, 7};

    ContainerTool::ImageSpec spec;
    spec.version = 124;
    spec.build = 994;
    spec.sections.push_back(ContainerTool::PlainSection("SRAM", 0x80000000, sram));
    spec.sections.push_back(ContainerTool::CompressedSection("CODE", 0xC0000000, code));
    spec.sections.push_back(ContainerTool::PlainSection("ARM0", 0xFFFF0020, arm0));
    return spec;
}

inline Bytes SmallImage()
{
    return ContainerTool::BuildImage(SmallImageSpec());
}

// Big-endian fields of an image, for mutations.
inline void Put8(Bytes& b, std::uint32_t at, std::uint8_t v)
{
    b.at(at) = v;
}

inline void Put32(Bytes& b, std::uint32_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.at(at + i) = static_cast<std::uint8_t>(v >> (24 - 8 * i));
}

inline std::uint32_t Get32(const Bytes& b, std::uint32_t at)
{
    return std::uint32_t(b.at(at)) << 24 | std::uint32_t(b.at(at + 1)) << 16 |
           std::uint32_t(b.at(at + 2)) << 8 | b.at(at + 3);
}

// Byte offset of field (0 name, 4 offset, 8 length, 12 address, 16 checksum,
// 20 compressed length, 24 compressed checksum, 28 reserved) of record i.
inline std::uint32_t RecordField(unsigned i, std::uint32_t field)
{
    return ContainerTool::SectionRecordOffset(i) + field;
}

inline void PutName(Bytes& b, unsigned record, std::string_view name)
{
    for (std::uint32_t k = 0; k < 4; ++k)
        b.at(RecordField(record, k)) = static_cast<std::uint8_t>(name[k]);
}

}  // namespace FennikTest
