// The OS container that the program carries as resource "BIN" 101: valid,
// of the documented shape, and its first image the one the program shows.

#include <gtest/gtest.h>

#include <cstring>

#include "orbo/platform/Resource.h"
#include "update/BinFile.h"
#include "update/CabFile.h"

namespace {

// A missing resource is recorded as a failure and gives empty bytes. ADD_FAILURE does not stop the
// test, so callers assert the size before they read anything.
Orbo::Platform::ResourceBytes Container()
{
    const auto bytes = Orbo::Platform::FindResource("BIN", 101);
    if (!bytes)
        ADD_FAILURE() << "no resource BIN 101";
    return bytes.value_or(Orbo::Platform::ResourceBytes{});
}

}  // namespace

// The numbers fit together without gaps: the first image ends at 0x20 + 0x1369CA = 0x1369EA, where
// the second begins, and that one ends at 0x1369EA + 0x604DA = 0x196EC4, which is 1666756, the
// size of the container.
TEST(EmbeddedContainer, IsValidWithItsDocumentedEntries)
{
    const auto bytes = Container();
    ASSERT_EQ(bytes.size(), 1666756u);
    const CCabFile cab(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    EXPECT_TRUE(cab.IsValid());
    const std::uint32_t offsets[] = {0x20, 0x1369EA, 0, 0};
    const std::uint32_t lengths[] = {0x1369CA, 0x604DA, 0, 0};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(cab.GetImageOffset(i), offsets[i]) << i;
        EXPECT_EQ(cab.GetImageLength(i), lengths[i]) << i;
    }
}

TEST(EmbeddedContainer, FirstImageIs124Build994WithDocumentedChecksums)
{
    const auto bytes = Container();
    ASSERT_EQ(bytes.size(), 1666756u);
    const CCabFile cab(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // Must hold before the entry's offset is added to the pointer below, since the raw fields of
    // an unused entry can point anywhere.
    ASSERT_TRUE(cab.HasImage(0));
    const CBinFile image(bytes.data() + cab.GetImageOffset(0), cab.GetImageLength(0));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetVersion(), 124);
    EXPECT_EQ(image.GetBuild(), 994);
    EXPECT_EQ(image.GetFormat(), 1);
    EXPECT_EQ(image.GetHeaderChecksum(), 0xE4BA);
    // The nine elements not listed are zero, so all 11 bytes from byte 8 on are compared.
    const std::uint8_t area[11] = {0x00, 0x64};
    EXPECT_EQ(std::memcmp(image.GetImageData() + 8, area, sizeof area), 0);

    ASSERT_EQ(image.GetSectionCount(), 3u);
    const BinSection& sram = image.GetSection(0);
    const BinSection& code = image.GetSection(1);
    const BinSection& arm0 = image.GetSection(2);
    EXPECT_EQ(sram.GetName(), "SRAM");
    EXPECT_EQ(sram.GetOffset(), 724u);
    EXPECT_EQ(sram.GetLength(), 64640u);
    EXPECT_EQ(sram.GetAddress(), 0x80000000u);
    EXPECT_FALSE(sram.IsCompressed());
    EXPECT_EQ(sram.GetChecksum(), 0x87E5);

    EXPECT_EQ(code.GetName(), "CODE");
    EXPECT_EQ(code.GetOffset(), 724u + 64640u);
    // This is the decoded length. The place the section takes up in the image is its compressed
    // length, which is why the offset of "ARM0" is worked out from 1206154.
    EXPECT_EQ(code.GetLength(), 2061720u);
    EXPECT_EQ(code.GetCompressedLength(), 1206154u);
    EXPECT_EQ(code.GetAddress(), 0xC0000000u);
    EXPECT_EQ(code.GetCompressedChecksum(), 0x04F2);
    EXPECT_EQ(image.GetCodeAddress(), 0xC0000000u);

    EXPECT_EQ(arm0.GetName(), "ARM0");
    EXPECT_EQ(arm0.GetOffset(), code.GetOffset() + 1206154u);
    EXPECT_EQ(arm0.GetLength(), 748u);
    EXPECT_EQ(arm0.GetAddress(), 0xFFFF0020u);
    EXPECT_EQ(arm0.GetChecksum(), 0x8ADD);
    // Adding up the parts gives 724 + 64640 + 1206154 + 748 = 1272266, or 0x1369CA. The compressed
    // length is even, so no pad byte is needed in this image.
    EXPECT_EQ(arm0.GetOffset() + arm0.GetLength(), cab.GetImageLength(0));
}

// Covers the layout the first image does not have: a compressed section of odd length, which needs
// padding before the next section.
TEST(EmbeddedContainer, SecondImageIs124Build58EndingTheContainer)
{
    const auto bytes = Container();
    ASSERT_EQ(bytes.size(), 1666756u);
    const CCabFile cab(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(cab.HasImage(1));
    const CBinFile image(bytes.data() + cab.GetImageOffset(1), cab.GetImageLength(1));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetVersion(), 124);
    EXPECT_EQ(image.GetBuild(), 58);
    ASSERT_EQ(image.GetSectionCount(), 3u);

    const char* names[] = {"SRAM", "CODE", "ARM0"};
    const std::uint32_t addresses[] = {0x80000000, 0xC0000000, 0xFFFF0020};
    for (unsigned i = 0; i < 3; ++i) {
        EXPECT_EQ(image.GetSection(i).GetName(), names[i]);
        EXPECT_EQ(image.GetSection(i).GetAddress(), addresses[i]);
        EXPECT_EQ(image.GetSection(i).GetOffset() % 2, 0u) << i;
    }
    const BinSection& code = image.GetSection(1);
    const BinSection& arm0 = image.GetSection(2);
    EXPECT_EQ(image.GetSection(0).GetOffset(), 724u);
    EXPECT_TRUE(code.IsCompressed());
    // An even offset plus an odd length ends at an odd offset, so one byte is needed to bring
    // "ARM0" back to an even one.
    EXPECT_EQ(code.GetCompressedLength() % 2, 1u);
    // One zero pad byte between the code and "ARM0", which ends the image.
    const std::uint32_t pad = code.GetOffset() + code.GetCompressedLength();
    EXPECT_EQ(arm0.GetOffset(), pad + 1);
    EXPECT_EQ(image.GetImageData()[pad], 0);
    EXPECT_EQ(arm0.GetLength(), 748u);
    // The last section ends at the length given in the container entry, so nothing trails the
    // image.
    EXPECT_EQ(arm0.GetOffset() + arm0.GetLength(), 0x604DAu);
}
