// The 16-bit byte sum.

#include <gtest/gtest.h>

#include <vector>

#include "update/ByteSum16.h"

TEST(ByteSum16, SumsBytesModulo65536FromTheInitialValue)
{
    const std::uint8_t abc[] = {'a', 'b', 'c'};
    EXPECT_EQ(ByteSum16(abc, 3, 0), 0x0126);
    EXPECT_EQ(static_cast<std::uint16_t>(~ByteSum16(abc, 3, 0)), 0xFED9);
    EXPECT_EQ(ByteSum16(abc, 3, 0xFFFF), 0x0125);  // the initial value wraps too
    EXPECT_EQ(ByteSum16(abc, 0, 0x1234), 0x1234);
    EXPECT_EQ(ByteSum16(nullptr, 0, 7), 7);

    // Long enough to cross the folding of the accumulator more than once.
    const std::vector<std::uint8_t> ff(200000, 0xFF);
    EXPECT_EQ(ByteSum16(ff.data(), 200000, 0), (200000u * 255u) % 65536u);
    EXPECT_EQ(ByteSum16(ff.data(), 200000, 0x8000), (200000u * 255u + 0x8000u) % 65536u);
}
