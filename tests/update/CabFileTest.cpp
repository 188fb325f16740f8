// The container reader: entries, the container test and its bounds.

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tools/container/CabWriter.h"
#include "update/CabFile.h"

using Step = CabFileCheck::Step;
using Bytes = std::vector<std::uint8_t>;

namespace {

struct Entry {
    std::uint32_t offset, length;
};

// As an offset or as a length, this value marks an entry as not in use.
constexpr std::uint32_t kAll = 0xFFFFFFFF;

// A container of size bytes with the four entries; the image bytes do not
// matter to the container test.
Bytes Container(std::uint32_t size, const std::array<Entry, 4>& entries)
{
    Bytes cab(size, 0xEE);
    for (unsigned i = 0; i < 4; ++i)
        ContainerTool::SetCabEntry(cab, i, entries[i].offset, entries[i].length);
    return cab;
}

CabFileCheck CheckOf(const Bytes& cab)
{
    return CCabFile(cab.data(), static_cast<std::uint32_t>(cab.size())).Check();
}

}  // namespace

// The entry and other fields name the offending entries: the lower index comes first for an
// overlap, and other stays 0 for an entry that lies outside. Both are 0 when the step blames no
// entry.
struct CabCase {
    const char* what;
    std::uint32_t size;
    std::array<Entry, 4> entries;
    Step step;
    unsigned entry = 0, other = 0;
};

TEST(CabFile, ContainerTest)
{
    // Entries left out of a row are (0, 0) and so not in use. Ends are exclusive: 32 + 16 = 48
    // only touches an image at 48, while 32 + 17 = 49 overlaps it by one byte. In 100 bytes, 32 +
    // 68 = 100 still fits and 69 does not. The row past 4 GiB needs a wider sum: 0xFFFFFFF0 + 0x20
    // would wrap to 0x10 in 32 bits and look as if it lay inside. The 31-byte row has no image
    // either, but the size is judged first.
    const CabCase cases[] = {
        {"all entries (0, 0)", 64, {}, Step::NoImage},
        {"all offsets 0xFFFFFFFF", 64, {{{kAll, 8}, {kAll, 8}, {kAll, 8}, {kAll, 8}}},
         Step::NoImage},
        {"all lengths 0xFFFFFFFF", 64, {{{32, kAll}, {40, kAll}, {48, kAll}, {56, kAll}}},
         Step::NoImage},
        {"one image", 64, {{{32, 32}}}, Step::Valid},
        {"one image in the last entry", 64, {{{}, {}, {}, {32, 32}}}, Step::Valid},
        {"touching images", 64, {{{32, 16}, {48, 16}}}, Step::Valid},
        {"touching, listed backwards", 64, {{{48, 16}, {32, 16}}}, Step::Valid},
        {"overlapping by one byte", 64, {{{32, 17}, {48, 16}}}, Step::Overlap, 0, 1},
        {"the same image twice", 64, {{{32, 8}, {}, {32, 8}}}, Step::Overlap, 0, 2},
        {"one inside another", 64, {{{}, {32, 32}, {}, {40, 4}}}, Step::Overlap, 1, 3},
        {"length 0xFFFFFFFF takes no part in the overlap test", 64,
         {{{32, 32}, {40, kAll}}}, Step::Valid},
        {"offset 0xFFFFFFFF takes no part either", 64, {{{32, 32}, {kAll, 16}}}, Step::Valid},
        {"length 0 takes no part either", 64, {{{32, 32}, {40, 0}}}, Step::Valid},
        {"four images", 64, {{{32, 8}, {40, 8}, {48, 8}, {56, 8}}}, Step::Valid},
        {"an image ending at the end", 100, {{{32, 68}}}, Step::Valid},
        {"an image one byte past the end", 100, {{{32, 69}}}, Step::Outside, 0},
        {"an image starting past the end", 100, {{{32, 8}, {200, 8}}}, Step::Outside, 1},
        {"an image ending past 4 GiB", 100, {{{32, 8}, {0xFFFFFFF0, 0x20}}}, Step::Outside, 1},
        {"no image and shorter than the header", 31, {}, Step::TooShort},
        {"nothing at all", 0, {}, Step::TooShort},
    };
    for (const CabCase& c : cases) {
        // SetCabEntry needs the header; a short container takes its first
        // size bytes.
        Bytes cab = Container(std::max<std::uint32_t>(c.size, 32), c.entries);
        cab.resize(c.size);
        cab.shrink_to_fit();  // so that a read past the end is caught
        const CabFileCheck check = CheckOf(cab);
        EXPECT_EQ(check.step, c.step) << c.what;
        // These are compared for valid containers too, so the reader must leave both at 0 when it
        // finds nothing wrong.
        EXPECT_EQ(check.entry, c.entry) << c.what;
        EXPECT_EQ(check.other, c.other) << c.what;
        EXPECT_EQ(CCabFile(cab.data(), c.size).IsValid(), c.step == Step::Valid) << c.what;
    }
}

// The offset and length getters hand out the raw fields, 0xFFFFFFFF included, so a caller must ask
// IsEntryInUse or HasImage before using them. Only entry 0 is in use here: entry 1 is ruled out by
// its offset, entry 2 by its zeros and entry 3 by its length.
TEST(CabFile, GettersGiveEntriesAsRead)
{
    const Bytes cab = Container(96, {{{32, 16}, {kAll, 5}, {0, 0}, {48, kAll}}});
    const CCabFile reader(cab.data(), 96);
    const std::uint32_t offsets[] = {32, kAll, 0, 48};
    const std::uint32_t lengths[] = {16, 5, 0, kAll};
    for (unsigned i = 0; i < 4; ++i) {
        EXPECT_EQ(reader.GetImageOffset(i), offsets[i]) << i;
        EXPECT_EQ(reader.GetImageLength(i), lengths[i]) << i;
        EXPECT_EQ(reader.IsEntryInUse(i), i == 0) << i;
        EXPECT_EQ(reader.HasImage(i), i == 0) << i;
    }
    // There are four entries, so index 4 is the first beyond the table. It reads as zero instead
    // of running on into the image data.
    EXPECT_EQ(reader.GetImageOffset(4), 0u);
    EXPECT_EQ(reader.GetImageLength(4), 0u);
    EXPECT_FALSE(reader.HasImage(4));
    EXPECT_EQ(reader.GetData(), cab.data());
    EXPECT_EQ(reader.GetSize(), 96u);
}

TEST(CabFile, ShortContainerIsNeverRead)
{
    // Entry 0 lies wholly within the 31 bytes that remain, and its length is 8. Reading 0 from it
    // shows that a short container yields no entries at all, not just those that would fit.
    Bytes cab = Container(32, {{{0, 8}}});
    cab.resize(31);
    cab.shrink_to_fit();
    const CCabFile reader(cab.data(), 31);
    EXPECT_FALSE(reader.IsValid());
    EXPECT_EQ(reader.GetImageLength(0), 0u);
    EXPECT_FALSE(reader.HasImage(0));
    // A null pointer is invalid whatever size is claimed with it.
    EXPECT_FALSE(CCabFile(nullptr, 1000).IsValid());
}

TEST(CabFile, EntryOutsideIsNoImageEvenInAValidContainer)
{
    // A valid container may still hold an entry that is not in use but
    // whose fields point anywhere: HasImage tells a caller not to read it.
    const Bytes cab = Container(64, {{{40, kAll}, {32, 32}}});
    const CCabFile reader(cab.data(), 64);
    EXPECT_TRUE(reader.IsValid());
    // Entry 0 keeps its offset of 40 with a length of 0xFFFFFFFF, far past the 64 bytes, while the
    // container is valid on the strength of entry 1 alone.
    EXPECT_FALSE(reader.HasImage(0));
    EXPECT_TRUE(reader.HasImage(1));
}
