// The permission installer the program carries (resource "BIN" 105), run as
// the program writes it, against a folder standing in for the root.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "../tools/RunProgram.h"
#include "orbo/platform/DriverSetup.h"
#include "orbo/platform/Resource.h"
#include "support/TempFolder.h"

namespace {

using FennikTest::RunProgram;
using FennikTest::TempFolder;

// Runs the carried shell installer against a temporary root and checks what it leaves there. SetUp
// has the resource written out as a script, the fixture's tests inspect that script or run it
// through Install, and TearDown removes the script folders and the environment variable again.
// Results are judged by exit code, error output and the files read back with ReadText, which gives
// empty text for a file it cannot open. The last test needs no installer and checks the version
// reader alone.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

class DriverInstallerTest : public testing::Test {
protected:
    void SetUp() override
    {
        const auto installer = Orbo::Platform::FindResource("BIN", 105);
        ASSERT_TRUE(installer) << "no resource BIN 105";
        std::string error;
        const auto path = Orbo::Platform::WritePrivateFile(
            "Korvel USB Driver v3.02_4 Setup.sh", *installer, &error);
        ASSERT_TRUE(path) << error;
        m_script = *path;
        // The parent folder is recorded, not the script, so that TearDown removes both. If an
        // assertion above fails, the list stays empty and TearDown has no folder to remove.
        m_written.push_back(std::filesystem::path(m_script).parent_path());
    }

    void TearDown() override
    {
        for (const auto& folder : m_written)
            std::filesystem::remove_all(folder);
        unsetenv("KORVEL_SETUP_ROOT");
    }

    FennikTest::ProgramResult Install(const std::string& root)
    {
        // The root reaches the script through the environment, not as an argument. TearDown unsets
        // it so that it cannot carry over into a later test of this process.
        setenv("KORVEL_SETUP_ROOT", root.c_str(), 1);
        return RunProgram("/bin/sh", {m_script}, m_output.Path());
    }

    TempFolder m_root{"setup-root"};
    // Kept apart from m_root, so that nothing put here enters the count of installed files.
    TempFolder m_output{"setup-output"};
    std::string m_script;
    std::vector<std::filesystem::path> m_written;
};

TEST_F(DriverInstallerTest, IsWrittenWholeIntoAPrivateFolder)
{
    struct stat folder {};
    ASSERT_EQ(stat(std::filesystem::path(m_script).parent_path().c_str(), &folder), 0);
    // The mask drops the file type bits of st_mode and leaves the permissions: all for the owner,
    // none for group and others.
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_EQ(std::filesystem::path(m_script).filename(), "Korvel USB Driver v3.02_4 Setup.sh");
    const auto installer = Orbo::Platform::FindResource("BIN", 105);
    EXPECT_EQ(std::filesystem::file_size(m_script), installer->size());
    // A second writing gets a folder of its own.
    std::string error;
    const auto again = Orbo::Platform::WritePrivateFile("x", *installer, &error);
    ASSERT_TRUE(again) << error;
    // Recorded before the comparison, so that this folder is removed even when the check fails.
    m_written.push_back(std::filesystem::path(*again).parent_path());
    EXPECT_NE(std::filesystem::path(*again).parent_path(),
              std::filesystem::path(m_script).parent_path());
}

TEST_F(DriverInstallerTest, InstallsTheRuleAndTheVersionAndCanRunAgain)
{
    const std::string rule = m_root.Path() + "/etc/udev/rules.d/70-korvel-usb.rules";
    const std::string version = m_root.Path() + "/etc/korvel/usb-driver/Version";
    // The second run meets the files of the first. An installer that appended would leave "3.02_4"
    // twice in the version file and fail the exact comparison.
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE(run);
        const auto result = Install(m_root.Path());
        ASSERT_EQ(result.exitCode, 0) << result.err;
        EXPECT_NE(ReadText(rule).find(
                      "SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2e0b\", TAG+=\"uaccess\"\n"),
                  std::string::npos)
            << ReadText(rule);
        EXPECT_EQ(ReadText(version), "3.02_4\n");
        // What the program then reads as the installed version.
        EXPECT_EQ(Orbo::Platform::ReadDriverVersionFile(version.c_str()), "3.02_4");
    }
    // Nothing else is left behind (no half-written files).
    std::size_t files = 0;
    // Folders add 0 and regular files add 1, so after both runs only the rule and the version may
    // remain.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_root.Path()))
        files += entry.is_regular_file();
    EXPECT_EQ(files, 2u);
}

TEST_F(DriverInstallerTest, FailsWithAMessageWhenItCannotInstall)
{
    // The root's "etc" is a file: no folder can be made under it.
    std::ofstream(m_root.Path() + "/etc") << "not a folder";
    const auto result = Install(m_root.Path());
    EXPECT_NE(result.exitCode, 0);
    EXPECT_NE(result.err.find("Korvel USB Driver setup failed"), std::string::npos) << result.err;
}

TEST(DriverVersionFile, ReadsTheFirstLineOrNothing)
{
    TempFolder folder;
    const std::string path = folder.Path() + "/Version";
    EXPECT_EQ(Orbo::Platform::ReadDriverVersionFile(path.c_str()), "");
    // The unnamed stream closes at the end of the statement, so the text is in the file before the
    // next line reads it.
    std::ofstream(path) << "3.01_9\nmore\n";
    EXPECT_EQ(Orbo::Platform::ReadDriverVersionFile(path.c_str()), "3.01_9");
    std::ofstream(path) << std::string(5000, '7');
    // An overlong line is cut, not refused: 5000 digits come back as 1023.
    EXPECT_EQ(Orbo::Platform::ReadDriverVersionFile(path.c_str()).size(), 1023u);
}

}  // namespace
