// The image reader: getters over a small image, the image test step by
// step, and its bounds.

#include <gtest/gtest.h>

#include <functional>

#include "tests/update/ImageFixture.h"
#include "update/BinFile.h"
#include "update/ByteSum16.h"

using namespace FennikTest;
using Step = BinFileCheck::Step;

namespace {

BinFileCheck CheckOf(const Bytes& image)
{
    return CBinFile(image.data(), static_cast<std::uint32_t>(image.size())).Check();
}

// Erased flash in the first 8 bytes, and the unused records filled so that
// the header checksum (now 0xFFFF) still matches.
void MakeBlankButMatching(Bytes& image)
{
    for (int i = 0; i < 8; ++i)
        image[i] = 0xFF;
    // The stored checksum is the complement of the sum, so a stored 0xFFFF needs bytes 8 to 723 to
    // add up to 0 modulo 0x10000. This is the amount still lacking.
    int missing = 0x10000 - ByteSum16(image.data() + 8, 716, 0);
    // Filling starts at record 3 because the small image uses records 0 to 2, which stay intact.
    // Each byte takes what it can hold up to 255: with 600 missing, three zero bytes would become
    // 255, 255 and 90.
    for (std::uint32_t i = RecordField(3, 0); i < 724 && missing > 0; ++i) {
        const int add = std::min(missing, 255 - image[i]);
        image[i] = static_cast<std::uint8_t>(image[i] + add);
        missing -= add;
    }
}

}  // namespace

// The expected checksums are computed here from the image bytes, so the getters are held against
// the data and not only against the numbers the fixture wrote.
TEST(BinFile, ReadsHeaderAndSections)
{
    const Bytes image = SmallImage();
    const CBinFile bin(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_TRUE(bin.IsValid());
    EXPECT_EQ(bin.GetVersion(), 124);
    EXPECT_EQ(bin.GetBuild(), 994);
    EXPECT_EQ(bin.GetFormat(), 1);
    EXPECT_EQ(bin.GetSectionCount(), 3u);
    EXPECT_EQ(bin.GetCodeAddress(), 0xC0000000u);
    EXPECT_EQ(bin.GetImageData(), image.data());
    EXPECT_FALSE(bin.IsBlank());
    EXPECT_TRUE(bin.IsHeaderChecksumOk());

    const BinSection& sram = bin.GetSection(0);
    EXPECT_EQ(sram.GetName(), "SRAM");
    EXPECT_EQ(sram.GetOffset(), 724u);
    EXPECT_EQ(sram.GetLength(), 40u);
    EXPECT_EQ(sram.GetAddress(), 0x80000000u);
    EXPECT_FALSE(sram.IsCompressed());
    EXPECT_FALSE(sram.IsCode());
    EXPECT_EQ(sram.GetCompressedLength(), 0u);
    EXPECT_EQ(sram.GetCompressedChecksum(), 0);
    // The complement is computed as an int, so the cast must cut it back to 16 bits: a sum of
    // 0x0126 gives 0xFFFFFED9 and then 0xFED9.
    EXPECT_EQ(sram.GetChecksum(), static_cast<std::uint16_t>(~ByteSum16(image.data() + 724, 40, 0)));

    const BinSection& code = bin.GetSection(1);
    EXPECT_TRUE(code.IsCode());
    EXPECT_TRUE(code.IsCompressed());
    EXPECT_EQ(code.GetLength(), 300u);
    EXPECT_EQ(code.GetOffset(), 764u);
    EXPECT_LT(code.GetCompressedLength(), 300u);
    // The compressed checksum runs over the stored bytes, not over the 300 bytes they decode to.
    EXPECT_EQ(code.GetCompressedChecksum(),
              static_cast<std::uint16_t>(
                  ~ByteSum16(image.data() + 764, code.GetCompressedLength(), 0)));

    const BinSection& arm0 = bin.GetSection(2);
    EXPECT_EQ(arm0.GetName(), "ARM0");
    // Sections start at even offsets, whatever length the compressed section before this one came
    // out at, and this last section ends exactly with the image.
    EXPECT_EQ(arm0.GetOffset() % 2, 0u);
    EXPECT_EQ(arm0.GetOffset() + arm0.GetLength(), image.size());
    EXPECT_EQ(arm0.GetAddress(), 0xFFFF0020u);

    // Records beyond the count and beyond the table read as zero.
    EXPECT_EQ(bin.GetSection(3).GetName(), std::string_view("\0\0\0\0", 4));
    EXPECT_EQ(bin.GetSection(16).GetLength(), 0u);
    EXPECT_FALSE(bin.GetSection(99).HasPrintableName());
}

// One change to a fresh small image and the step at which the image test must then stop. The
// section counts only for failing rows, and is 0 where the step concerns no particular section.
struct ImageCase {
    const char* what;
    std::function<void(Bytes&)> change;
    // Set for changes within bytes 8 to 723 that should be judged by a later step. Without the
    // refresh they would all stop at HeaderChecksum.
    bool refreshHeaderChecksum;
    Step step;
    unsigned section = 0;
};

TEST(BinFile, ImageTestFailsAtTheFirstBrokenStep)
{
    const std::uint32_t count = ContainerTool::kSectionCountOffset;
    // Some rows also pin the order of the steps. The blank image has a format byte of 0xFF too,
    // yet must report Blank, so that step comes before Format. With 16 records counted, the first
    // zero record is 3, so that is the section reported. The image one byte short still has a
    // matching header, and fails only because "ARM0" ended exactly at the last byte.
    const ImageCase cases[] = {
        {"unchanged", [](Bytes&) {}, false, Step::Valid},
        {"version, build and byte 3 are not covered",
         [](Bytes& b) {
             // Byte 2 is left out because it holds the format, which has a step of its own even
             // though the checksum does not cover it.
             for (int i : {0, 1, 3, 4, 5})
                 b[i] = 9;
         }, false, Step::Valid},
        {"blank even when every checksum matches", MakeBlankButMatching, false, Step::Blank},
        {"a byte of the 11-byte area", [](Bytes& b) { b[10] ^= 1; }, false, Step::HeaderChecksum},
        {"the checksum itself", [](Bytes& b) { b[7] ^= 0x80; }, false, Step::HeaderChecksum},
        {"format byte (not covered)", [](Bytes& b) { b[2] = 2; }, false, Step::Format},
        {"format 0", [](Bytes& b) { b[2] = 0; }, true, Step::Format},
        {"no CODE", [](Bytes& b) { PutName(b, 1, "CODF"); }, true, Step::Code},
        {"two CODE", [](Bytes& b) { PutName(b, 0, "CODE"); }, true, Step::Code},
        {"CODE beyond the section count", [&](Bytes& b) { b[count] = 1; }, true, Step::Code},
        {"no section at all", [&](Bytes& b) { b[count] = 0; }, true, Step::Code},
        {"section count above 16", [&](Bytes& b) { b[count] = 17; }, true, Step::SectionCount},
        {"zero records counted", [&](Bytes& b) { b[count] = 16; }, true, Step::SectionName, 3},
        {"name padded with zero bytes", [](Bytes& b) { PutName(b, 2, {"AR\0\0", 4}); }, true,
         Step::SectionName, 2},
        {"name with 0x7F", [](Bytes& b) { PutName(b, 0, "SRA\x7F"); }, true, Step::SectionName},
        {"name of 0x20 and 0x7E", [](Bytes& b) { PutName(b, 0, " ~ ~"); }, true, Step::Valid},
        {"a stored byte of the compressed section",
         [](Bytes& b) { b[Get32(b, RecordField(1, 4)) + 1] ^= 0x10; }, false,
         Step::SectionChecksum, 1},
        {"a byte of a section stored as is",
         [](Bytes& b) { b[Get32(b, RecordField(0, 4)) + 39] += 1; }, false, Step::SectionChecksum,
         0},
        {"data checksum of a compressed section is not tested",
         [](Bytes& b) { Put32(b, RecordField(1, 16), 0x12345678); }, true, Step::Valid},
        {"only the low 16 bits of the checksums are compared",
         [](Bytes& b) {
             // Bytes 16 and 25 of a record lie in the upper halves of its two checksum fields, so
             // changing them must not matter once the header checksum is refreshed.
             for (unsigned i = 0; i < 3; ++i) {
                 b[RecordField(i, 16)] ^= 0xA5;
                 b[RecordField(i, 25)] ^= 0x5A;
             }
         },
         true, Step::Valid},
        {"uninterpreted record bytes", [](Bytes& b) { b[RecordField(2, 40)] = 1; }, false,
         Step::HeaderChecksum},
        {"uninterpreted record bytes, checksum refreshed",
         [](Bytes& b) { b[RecordField(2, 40)] = 1; }, true, Step::Valid},
        {"section starting past the end",
         [](Bytes& b) { Put32(b, RecordField(2, 4), static_cast<std::uint32_t>(b.size())); }, true,
         Step::SectionOutside, 2},
        {"section end wrapping round 32 bits",
         [](Bytes& b) { Put32(b, RecordField(2, 4), 0xFFFFFFFC); }, true, Step::SectionOutside, 2},
        {"compressed length past the end",
         [](Bytes& b) { Put32(b, RecordField(1, 20), static_cast<std::uint32_t>(b.size())); },
         true, Step::SectionOutside, 1},
        {"image one byte short", [](Bytes& b) { b.pop_back(); }, false, Step::SectionOutside, 2},
    };
    for (const ImageCase& c : cases) {
        Bytes image = SmallImage();
        c.change(image);
        // This has to follow the change, since it recomputes the checksum over the altered header.
        if (c.refreshHeaderChecksum)
            ContainerTool::RefreshHeaderChecksum(image);
        image.shrink_to_fit();  // so that a read past the end is caught
        const BinFileCheck check = CheckOf(image);
        EXPECT_EQ(check.step, c.step) << c.what;
        if (c.step != Step::Valid) {
            EXPECT_EQ(check.section, c.section) << c.what;
        }
        // IsValid must agree with Check in every row: true for Valid and false for each failing
        // step.
        const CBinFile bin(image.data(), static_cast<std::uint32_t>(image.size()));
        EXPECT_EQ(bin.IsValid(), c.step == Step::Valid) << c.what;
    }
}

// Flipping the lowest bit moves the sum by exactly 1 up or down, so no flip can cancel out modulo
// 65536. Bytes 6 and 7 are not summed but hold the checksum itself, so they fail in the same way.
// Byte 2 goes from format 1 to 0 and fails as Format.
TEST(BinFile, HeaderChecksumCoversBytes8To723Only)
{
    for (std::uint32_t at = 0; at < 724; ++at) {
        Bytes image = SmallImage();
        image[at] ^= 0x01;
        const Step step = CheckOf(image).step;
        if (at == 2)
            EXPECT_EQ(step, Step::Format);
        else if (at < 6)
            EXPECT_EQ(step, Step::Valid) << "byte " << at;
        else
            EXPECT_EQ(step, Step::HeaderChecksum) << "byte " << at;
    }
}

// Tries lengths up to 723, one byte less than a header. The getters must then fall back to zero,
// or to kNoCodeAddress for the code address, because 0 could be taken for a real address.
TEST(BinFile, ImageShorterThanItsHeaderIsNeverRead)
{
    const Bytes full = SmallImage();
    for (std::uint32_t length : {0u, 1u, 8u, 723u}) {
        // Exactly length bytes, so that any read past them is caught.
        Bytes image(full.begin(), full.begin() + length);
        image.shrink_to_fit();
        const CBinFile bin(image.data(), length);
        EXPECT_EQ(bin.Check().step, Step::TooShort) << length;
        EXPECT_FALSE(bin.IsValid());
        EXPECT_EQ(bin.GetVersion(), 0);
        EXPECT_EQ(bin.GetSectionCount(), 0u);
        EXPECT_EQ(bin.GetCodeAddress(), CBinFile::kNoCodeAddress);
        EXPECT_FALSE(bin.IsHeaderChecksumOk());
    }
    // The length alone would be enough for a header here, so only the null pointer can make the
    // image invalid.
    const CBinFile none(nullptr, 724);
    EXPECT_FALSE(none.IsValid());

    // 724 zero bytes are a header, only a broken one.
    const Bytes zeros(724, 0);
    // Zero bytes sum to 0, whose complement 0xFFFF differs from the stored 0. The format byte is 0
    // as well, so this also shows that the checksum is tested before the format.
    EXPECT_EQ(CheckOf(zeros).step, Step::HeaderChecksum);
}

// Being blank is separate from having a good checksum: this image passes the checksum and is still
// not valid.
TEST(BinFile, BlankMeansTheFirstEightBytes)
{
    Bytes image = SmallImage();
    MakeBlankButMatching(image);
    const CBinFile blank(image.data(), static_cast<std::uint32_t>(image.size()));
    EXPECT_TRUE(blank.IsBlank());
    EXPECT_TRUE(blank.IsHeaderChecksumOk());
    EXPECT_FALSE(blank.IsValid());

    // Byte 5 is outside the header checksum, so this changes nothing but the blank pattern. A
    // single byte other than 0xFF among the first eight is enough to end it.
    image[5] = 0xFE;
    EXPECT_FALSE(CBinFile(image.data(), static_cast<std::uint32_t>(image.size())).IsBlank());
}
