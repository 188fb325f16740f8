// The tool's run-length code: exact encodings, round trips, bad streams.

#include <gtest/gtest.h>

#include "tools/container/Rle.h"

using namespace ContainerTool;
using Bytes = std::vector<std::uint8_t>;

namespace {

// Equal bytes, the input that the code turns into runs.
Bytes Repeat(std::size_t n, std::uint8_t b)
{
    return Bytes(n, b);
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// No two neighbours are equal, so no runs arise and the whole is coded as literals. Values wrap
// after 255.
Bytes Counting(std::size_t n)
{
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(i);
    return b;
}

}  // namespace

struct RleCase {
    const char* what;
    Bytes plain;
    Bytes coded;
};

// A token byte c below 0x80 announces c + 1 literal bytes; from 0x80 on it repeats the next byte c
// - 0x80 + 3 times. So 0x7F stands for 128 literals and 0xFF for a run of 130. Of 133 equal bytes
// 3 are left, just enough for a second run, 0x80.
TEST(Rle, EncodesGreedily)
{
    const RleCase cases[] = {
        {"nothing", {}, {}},
        {"one byte", {7}, {0x00, 7}},
        {"two equal bytes stay literal", {7, 7}, {0x01, 7, 7}},
        {"three make a run", {7, 7, 7}, {0x80, 7}},
        {"longest run", Repeat(130, 9), {0xFF, 9}},
        {"a run of 131 leaves one literal", Repeat(131, 9), {0xFF, 9, 0x00, 9}},
        {"a run of 133 leaves a run of 3", Repeat(133, 9), {0xFF, 9, 0x80, 9}},
        {"literal, run, literal", {1, 2, 5, 5, 5, 5, 3}, {0x01, 1, 2, 0x81, 5, 0x00, 3}},
        {"longest literal", Counting(128), Join({{0x7F}, Counting(128)})},
        {"129 literals", Counting(129), Join({{0x7F}, Counting(128), {0x00, 128}})},
    };
    for (const RleCase& c : cases) {
        EXPECT_EQ(RleCompress(c.plain), c.coded) << c.what;
        EXPECT_EQ(RleExpand(c.coded), c.plain) << c.what;
    }
}

TEST(Rle, RoundTripsMixedContents)
{
    Bytes mixed;
    for (int i = 0; i < 2000; ++i) {
        // Runs reach 297 bytes and so need several tokens; lengths of 0 occur too and add nothing.
        const Bytes part = i % 3 == 0 ? Repeat(i % 300, static_cast<std::uint8_t>(i))
                                      : Counting(i % 200);
        mixed.insert(mixed.end(), part.begin(), part.end());
    }
    const Bytes coded = RleCompress(mixed);
    EXPECT_LT(coded.size(), mixed.size());
    EXPECT_EQ(RleExpand(coded), mixed);
}

TEST(Rle, RefusesStreamsEndingInsideAToken)
{
    // The three cases: a run without its byte, a literal of three with only two present, and a
    // whole token followed by one that lacks its data.
    EXPECT_FALSE(RleExpand(Bytes{0x80}).has_value());
    EXPECT_FALSE(RleExpand(Bytes{0x02, 1, 2}).has_value());
    EXPECT_FALSE(RleExpand(Bytes{0x00, 1, 0x7F}).has_value());
}
