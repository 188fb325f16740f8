// The record of updates' file: where it is, private to the user, rotated
// at 1 MiB keeping one older file, and a failure that only loses lines.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "support/TempFolder.h"
#include "update/RecordLog.h"

namespace {

std::string Read(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

unsigned Mode(const std::filesystem::path& path)
{
    struct stat info = {};
    return stat(path.c_str(), &info) == 0 ? (info.st_mode & 0777) : 0u;
}

class RecordLog : public testing::Test {
protected:
    FennikTest::TempFolder m_folder{"fennik-record"};
};

TEST_F(RecordLog, TheFileFollowsTheStateHome)
{
    const char* before = std::getenv("XDG_STATE_HOME");
    const std::string saved = before ? before : "";
    setenv("XDG_STATE_HOME", "/state/home", 1);
    EXPECT_EQ(CRecordLog::DefaultFile(), "/state/home/fennik5/updates.log");
    // A relative one does not count.
    setenv("XDG_STATE_HOME", "relative", 1);
    EXPECT_EQ(CRecordLog::DefaultFile(),
              std::filesystem::path(std::getenv("HOME")) / ".local/state/fennik5/updates.log");
    if (before)
        setenv("XDG_STATE_HOME", saved.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

TEST_F(RecordLog, NewFoldersAndTheFileArePrivate)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "a/b/updates.log";
    CRecordLog log(file);
    ASSERT_TRUE(log.Append("first"));
    ASSERT_TRUE(log.Append("second"));
    EXPECT_EQ(Read(file), "first\nsecond\n");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Mode(file.parent_path()), 0700u);
    EXPECT_EQ(Mode(file.parent_path().parent_path()), 0700u);
}

TEST_F(RecordLog, RotationKeepsOneOlderFile)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    CRecordLog log(file);
    const std::string line(1023, 'x');  // 1 KiB with its line end
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(log.Append(line));
    EXPECT_EQ(std::filesystem::file_size(file), CRecordLog::kRotateSize);
    EXPECT_FALSE(std::filesystem::exists(log.OlderFile()));

    // Full: the next line starts a new file.
    ASSERT_TRUE(log.Append("after the first rotation"));
    EXPECT_EQ(std::filesystem::file_size(log.OlderFile()), CRecordLog::kRotateSize);
    EXPECT_EQ(Read(file), "after the first rotation\n");

    // Full again: the older file is replaced, never a third kept.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(log.Append(line));
    ASSERT_TRUE(log.Append("after the second"));
    EXPECT_EQ(Read(log.OlderFile()).rfind("after the first rotation\n", 0), 0u);
    EXPECT_EQ(Read(file), "after the second\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(RecordLog, AFileThatCannotBeWrittenLosesTheLineOnly)
{
    // Its folder is a file: nothing can be made below it, whoever runs the
    // test.
    const std::filesystem::path notFolder = std::filesystem::path(m_folder.Path()) / "file";
    std::ofstream(notFolder) << "x";
    CRecordLog log(notFolder / "fennik5" / "updates.log");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(log.Append("lost"));
    EXPECT_FALSE(log.Append("lost too"));
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the record of updates cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, once: " << said;
    EXPECT_FALSE(CRecordLog(std::filesystem::path()).Append("no place"));
}

}  // namespace
