// The stand-in container's generator: its compressed filler is what the
// encoder makes of the contents, its checksums are true, and it makes the
// same bytes every time.

#include <gtest/gtest.h>

#include "tools/container/CompressibleFiller.h"
#include "tools/container/Filler.h"
#include "tools/container/ImageWriter.h"
#include "tools/container/Rle.h"
#include "tools/container/StandIn.h"
#include "update/BinFile.h"
#include "update/ByteSum16.h"

using namespace ContainerTool;

TEST(CompressibleFiller, HitsBothLengthsAndAgreesWithTheEncoder)
{
    struct Case {
        std::uint32_t plain, stored;
    } cases[] = {{2061720, 1206154}, {561000, 328345}, {20000, 2001}, {20000, 18000}};
    for (const Case& c : cases) {
        CFiller random(c.plain);
        CompressibleFiller f = MakeCompressibleFiller(c.plain, c.stored, random);
        EXPECT_EQ(f.plain.size(), c.plain);
        EXPECT_EQ(f.stored.size(), c.stored);
        EXPECT_EQ(RleCompress(f.plain), f.stored) << c.plain << " " << c.stored;

        // Moving the sums keeps all of that and moves them exactly.
        const std::uint32_t plainSum = Sum32(f.plain);
        const std::uint32_t storedSum = Sum32(f.stored);
        ShiftSums(f, 129 * 40 - 3000, -3000);
        EXPECT_EQ(Sum32(f.plain), plainSum + 129 * 40 - 3000);
        EXPECT_EQ(Sum32(f.stored), storedSum - 3000);
        EXPECT_EQ(RleCompress(f.plain), f.stored);
    }
    CFiller random(1);
    CompressibleFiller f = MakeCompressibleFiller(20000, 10000, random);
    EXPECT_THROW(ShiftSums(f, 100, 0), std::logic_error);
}

TEST(Filler, AdjustByteSum16ReachesAnySum)
{
    CFiller random(7);
    for (std::uint16_t target : {0x0000, 0x781A, 0xFFFF, 0x8000}) {
        std::vector<std::uint8_t> bytes = random.Bytes(748);
        AdjustByteSum16(bytes, target);
        EXPECT_EQ(ByteSum16(bytes.data(), 748, 0), target);
    }
    std::vector<std::uint8_t> few(3, 0);
    EXPECT_THROW(AdjustByteSum16(few, 0x7000), std::logic_error);
}

TEST(StandIn, CodeIsTheEncodingOfItsContentsWithTrueChecksums)
{
    const StandIn::Contents first = StandIn::MakeFirstContents();
    EXPECT_EQ(RleCompress(first.code), first.codeStored);
    const Bytes image = StandIn::MakeImage(StandIn::kFirstBuild, first);
    const CBinFile bin(image.data(), static_cast<std::uint32_t>(image.size()));
    ASSERT_TRUE(bin.IsValid());
    // The data checksum of the compressed section, which the program cannot
    // test, is true of the decoded contents as well.
    EXPECT_EQ(bin.GetSection(1).GetChecksum(), static_cast<std::uint16_t>(Checksum32(first.code)));

    const StandIn::Contents second = StandIn::MakeSecondContents();
    EXPECT_EQ(RleExpand(second.codeStored), second.code);
}

TEST(StandIn, IsTheSameEveryTime)
{
    const Bytes a = StandIn::MakeContainer();
    const Bytes b = StandIn::MakeContainer();
    EXPECT_EQ(a.size(), StandIn::kContainerSize);
    EXPECT_TRUE(a == b);
}
