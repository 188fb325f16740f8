// fennik5-container as its users run it: the real program, on the
// container the build made and on files of the test's own.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "support/TempFolder.h"
#include "tests/tools/RunProgram.h"
#include "tools/container/CabWriter.h"
#include "tools/container/FileIo.h"
#include "tools/container/ImageWriter.h"
#include "tools/container/Rle.h"
#include "update/BinFile.h"
#include "update/CabFile.h"

using namespace ContainerTool;
using FennikTest::ProgramResult;

namespace {

// Counts how often what occurs in text. The search goes on one character after each hit, so
// overlapping hits count too: "aa" occurs twice in "aaa".
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Gives each test a folder of its own and runs the tool as a separate process, so that checks rest
// on its exit code, its printed text and the files it leaves.
class ContainerToolProgram : public testing::Test {
protected:

    std::string Path(const std::string& name) const { return m_folder + "/" + name; }

    // Returns the full path, so that a call can stand directly in an argument list.
    std::string Write(const std::string& name, const Bytes& bytes) const
    {
        WriteFileBytes(Path(name), bytes);
        return Path(name);
    }

    ProgramResult Run(const std::vector<std::string>& args) const
    {
        return FennikTest::RunProgram(FENNIK_CONTAINER_TOOL, args, m_folder);
    }

    // A small container: two images, each with the three usual sections.
    Bytes SmallContainer() const
    {
        ImageSpec spec;
        spec.version = 130;
        spec.build = 7;
        spec.sections.push_back(PlainSection("SRAM", 0x80000000, Bytes(50, 0x11)));
        spec.sections.push_back(CompressedSection("CODE", 0xC0000000, Bytes(400, 0x22)));
        spec.sections.push_back(PlainSection("ARM0", 0xFFFF0020, Bytes(9, 0x33)));
        // One image is built and used for both entries, so any difference between them in a test
        // comes from what the test changed.
        const Bytes image = BuildImage(spec);
        return BuildCab({image, image});
    }

    // The owner is declared first because m_folder is initialised from it.
    FennikTest::TempFolder m_folderOwner{"fennik-tool"};
    const std::string m_folder = m_folderOwner.Path();
};

}  // namespace

TEST_F(ContainerToolProgram, InfoOnTheBuiltContainerShowsBothImagesValid)
{
    const ProgramResult r = Run({"info", FENNIK_OS_CONTAINER});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The counts are exact: the line must appear once for the container and once per image, so a
    // single invalid image is noticed.
    EXPECT_EQ(Count(r.out, "Container test: valid\n"), 1u) << r.out;
    EXPECT_EQ(Count(r.out, "Image test: valid\n"), 2u) << r.out;
    // The images lie back to back behind the 32-byte header: 0x20 + 0x001369CA = 0x001369EA, where
    // entry 1 starts.
    EXPECT_NE(r.out.find("Entry 0: offset 0x00000020, length 0x001369CA"), std::string::npos);
    EXPECT_NE(r.out.find("Entry 1: offset 0x001369EA, length 0x000604DA"), std::string::npos);
    EXPECT_NE(r.out.find("Version 124 (1.24), build 994, format 1"), std::string::npos);
    EXPECT_NE(r.out.find("Version 124 (1.24), build 58, format 1"), std::string::npos);
    EXPECT_NE(r.out.find("Header checksum 0xE4BA, computed 0xE4BA"), std::string::npos);
    EXPECT_EQ(r.err, "");
}

// Version and build replace those of image 0 alone; image 1 still shows version 124, build 58.
// Both images must test valid, so the changed header still has to match its checks.
TEST_F(ContainerToolProgram, MakesAnOlderStandInThatStaysValid)
{
    const ProgramResult made =
        Run({"make", "standin", Path("old.bin"), "--version", "120", "--build", "900"});
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const ProgramResult r = Run({"info", Path("old.bin")});
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(Count(r.out, "Image test: valid\n"), 2u) << r.out;
    EXPECT_NE(r.out.find("Version 120 (1.20), build 900, format 1"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Version 124 (1.24), build 58, format 1"), std::string::npos) << r.out;
}

TEST_F(ContainerToolProgram, MakesImagesAndContainersFromFiles)
{
    Bytes code(5000);
    // Yields stretches of 300 equal bytes with values 0 to 15 and a last one of 200 bytes with
    // value 16, which gives the run-length code something to shorten.
    for (std::size_t i = 0; i < code.size(); ++i)
        code[i] = static_cast<std::uint8_t>(i / 300);
    const std::string sram = Write("sram.bin", Bytes(64, 0xA5));
    const std::string codeFile = Write("code.bin", code);
    const std::string arm0 = Write("arm0.bin", Bytes(11, 0x5A));

    // Numbers are given in different notations on purpose: build 0x10 must read as 16, and the
    // decimal 4294901792 is 0xFFFF0020. Both are checked below through the readers.
    ProgramResult r = Run({"make", "image", Path("os.img"), "--version", "131", "--build", "0x10",
                           "--section", "SRAM", "0x80000000", sram, "--compressed", "CODE",
                           "0xC0000000", codeFile, "--section", "ARM0", "4294901792", arm0});
    // Asserted, as the later commands need the file this one writes.
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"info", "--image", Path("os.img")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_NE(r.out.find("Image test: valid"), std::string::npos);

    r = Run({"make", "cab", Path("os.cab"), Path("os.img"), Path("os.img")});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    r = Run({"info", Path("os.cab")});
    EXPECT_EQ(r.exitCode, 0) << r.out;
    EXPECT_EQ(Count(r.out, "Image test: valid\n"), 2u) << r.out;

    // What the program's readers make of it.
    const Bytes cab = ReadFileBytes(Path("os.cab"));
    const CCabFile reader(cab.data(), static_cast<std::uint32_t>(cab.size()));
    ASSERT_TRUE(reader.IsValid());
    // Entry 1 is read, not entry 0, so that its offset has to be right as well.
    const CBinFile image(cab.data() + reader.GetImageOffset(1), reader.GetImageLength(1));
    ASSERT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetVersion(), 131);
    EXPECT_EQ(image.GetBuild(), 16);
    EXPECT_EQ(image.GetCodeAddress(), 0xC0000000u);
    EXPECT_EQ(image.GetSection(2).GetAddress(), 0xFFFF0020u);
    // GetLength is the expanded size, 5000, while GetCompressedLength tells how many stored bytes
    // to hand to RleExpand. Expanding them must give back the contents of code.bin.
    const BinSection& s = image.GetSection(1);
    ASSERT_TRUE(s.IsCompressed());
    EXPECT_EQ(s.GetLength(), 5000u);
    const auto* stored = image.GetImageData() + s.GetOffset();
    EXPECT_EQ(RleExpand({stored, s.GetCompressedLength()}), code);
}

// Damages a sound container twice, first inside an image and then in the table of entries, and
// expects the report to name the place each time.
TEST_F(ContainerToolProgram, ReportsTheFailingStep)
{
    Bytes cab = SmallContainer();
    const CCabFile reader(cab.data(), static_cast<std::uint32_t>(cab.size()));
    // A stored byte of image 1's "CODE" section.
    const std::uint32_t image1 = reader.GetImageOffset(1);
    const CBinFile bin(cab.data() + image1, reader.GetImageLength(1));
    // Exclusive-or changes the byte whatever its value was. Image 0 is untouched, hence the one
    // valid image expected below.
    cab[image1 + bin.GetSection(1).GetOffset()] ^= 0x40;
    const ProgramResult r = Run({"info", Write("broken.cab", cab)});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(Count(r.out, "Image test: valid\n"), 1u) << r.out;
    EXPECT_NE(r.out.find("Image test: invalid at step 5, section 1: checksum"), std::string::npos)
        << r.out;

    // Moves entry 1 to offset 32 with length 64, directly behind the header, where it collides
    // with image 0.
    SetCabEntry(cab, 1, 32, 64);
    const ProgramResult overlap = Run({"info", Write("overlap.cab", cab)});
    EXPECT_EQ(overlap.exitCode, 1);
    EXPECT_NE(overlap.out.find("Container test: invalid: entries 0 and 1 overlap"),
              std::string::npos)
        << overlap.out;
}

// One command line with the outcome it must have. The exit code is 2 when the command line itself
// is wrong, and 1 when a file cannot be read or written or its contents are not valid.
struct ToolErrorCase {
    std::vector<std::string> args;
    int exitCode;
    std::string text;  // in what the program printed
};

TEST_F(ContainerToolProgram, RefusesBadInputWithAClearTextAndNoCrash)
{
    Bytes garbage(4096);
    // The product is taken before the shift, so byte 1 is 7919 >> 3 = 989, cut to 0xDD. The
    // contents look irregular but are the same on each run.
    for (std::size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    const std::string junk = Write("junk.bin", garbage);
    const std::string tiny = Write("tiny.bin", Bytes(10, 0));
    const std::string empty = Write("empty.bin", {});
    const std::string sram = Write("sram.bin", Bytes(8, 1));
    // Named as output by many of the cases but never created here, so its existence after a case
    // means that a failed command left it.
    const std::string out = Path("out.bin");

    // Texts are fragments of the expected message, long enough to tell which check refused the
    // input. Version 70000 is one past the 16-bit range in kind, "1x" a number with a tail, and
    // the SRAM-only image is complete except for its "CODE" section.
    const ToolErrorCase cases[] = {
        {{}, 2, "no command"},
        {{"frobnicate"}, 2, "unknown command frobnicate"},
        {{"info"}, 2, "info takes one file"},
        {{"info", Path("missing.bin")}, 1, "cannot read " + Path("missing.bin") + ": No such file"},
        {{"info", m_folder}, 1, "it is a folder"},
        {{"info", empty}, 1, "Container test: invalid: shorter than its 32-byte header"},
        {{"info", tiny}, 1, "Container test: invalid: shorter than its 32-byte header"},
        {{"info", junk}, 1, "Container test: invalid"},
        {{"info", "--image", junk}, 1, "Image test: invalid"},
        {{"info", "--image", tiny}, 1, "Image test: invalid at the header"},
        {{"make"}, 2, "make what"},
        {{"make", "image", out, "--version", "1", "--build", "2", "--section", "SRAM", "0", sram},
         2, "exactly one \"CODE\" section"},
        {{"make", "image", out, "--version", "70000", "--build", "2"}, 2,
         "version \"70000\" is not a number from 0 to 65535"},
        {{"make", "image", out, "--version", "1x", "--build", "2"}, 2, "version \"1x\""},
        {{"make", "image", out, "--build", "2", "--section", "CO", "0", sram}, 2,
         "section name \"CO\" is not four printable characters"},
        {{"make", "image", out, "--version", "1", "--build", "2", "--section", "CODE", "0",
          Path("missing.bin")},
         1, "cannot read"},
        {{"make", "image", out, "--version", "1", "--build", "2", "--section", "CODE"}, 2,
         "--section needs 3 values"},
        {{"make", "image", "--version", "1"}, 2, "needs an output file first"},
        {{"make", "cab", out}, 2, "one to four images"},
        {{"make", "cab", out, junk}, 1, junk + " is not a valid OS image"},
        {{"make", "standin"}, 2, "make standin takes one output file"},
        {{"make", "standin", Path("no/such/folder/os.bin")}, 1, "cannot write"},
        {{"make", "standin", out, "--version", "120"}, 2, "--version and --build together"},
        {{"make", "standin", out, "--build"}, 2, "--build needs a value"},
        {{"make", "standin", out, "--colour", "red"}, 2, "unknown option --colour"},
    };
    for (const ToolErrorCase& c : cases) {
        const ProgramResult r = Run(c.args);
        // The command line is put together again only to name the case when a check fails.
        std::string command;
        for (const std::string& a : c.args)
            command += a + " ";
        EXPECT_EQ(r.exitCode, c.exitCode) << command << "\n" << r.out << r.err;
        // Both outputs are searched as one, since a case does not say on which of them its text
        // belongs.
        EXPECT_NE((r.out + r.err).find(c.text), std::string::npos)
            << command << "\n" << r.out << r.err;
        // A failed make never leaves a file behind.
        EXPECT_FALSE(std::filesystem::exists(out)) << command;
    }
}
