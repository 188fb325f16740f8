// The record of updates' file: where it is, private to the user, rotated
// at 1 MiB keeping one older file, shared by writers that may rotate at the
// same moment, a failure or a held lock that only loses lines, lines
// written before the record goes, and a reading that a rotation cannot cut.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>

#include "orbo/platform/UniqueFd.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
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

std::vector<std::string> Lines(const std::filesystem::path& file)
{
    std::vector<std::string> lines;
    std::istringstream in(Read(file));
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// How many descriptors of this process have file open.
int OpenDescriptors(const std::filesystem::path& file)
{
    int open = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        if (std::filesystem::read_symlink(entry.path(), error) == file)
            ++open;
    }
    return open;
}

// The test holds the writers' lock on file, as another program would.
Orbo::CUniqueFd HoldLock(const std::filesystem::path& file)
{
    Orbo::CUniqueFd held(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    if (!held.IsValid() || flock(held.Get(), LOCK_EX) != 0)
        return Orbo::CUniqueFd();
    return held;
}

// The process's umask as the kernel shows it, read without setting it; -1
// when it cannot be read.
int UmaskShown()
{
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("Umask:", 0) == 0)
            return std::stoi(line.substr(6), nullptr, 8);
    return -1;
}

// Watches the process's umask from a thread of its own, as any thread that
// makes files meanwhile would see it, until it goes.
class UmaskWatcher {
public:
    explicit UmaskWatcher(int expected)
        : m_seen(expected), m_thread([this, expected] {
              while (!m_done)
                  if (const int shown = UmaskShown(); shown != expected)
                      m_seen = shown;
          })
    {
    }
    ~UmaskWatcher()
    {
        m_done = true;
        m_thread.join();
    }

    // The last other value seen, else the expected one.
    int Seen() const { return m_seen; }

private:
    std::atomic<bool> m_done = false;
    std::atomic<int> m_seen;
    std::thread m_thread;  // last: starts once the others exist
};

// Run as the child of the test below (kChildVariable names the file), the
// program queues these lines and exits at once, before any test runs.
constexpr const char* kChildVariable = "FENNIK_RECORD_EXIT_CHILD";

std::vector<std::string> ChildLines()
{
    std::vector<std::string> lines;
    for (int i = 0; i < 500; ++i)
        lines.push_back("line " + std::to_string(i));
    return lines;
}

[[maybe_unused]] const bool g_exitChild = [] {
    const char* file = std::getenv(kChildVariable);
    if (!file)
        return false;
    {
        CRecordLog log(file);
        int i = 0;
        for (const std::string& line : ChildLines())
            log.Append(line, i++ % 100 == 0 ? CRecordLog::Sync::Durable : CRecordLog::Sync::Buffered);
    }
    std::exit(0);
}();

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
    // Under a umask that takes nothing away, the modes given at creation
    // alone make them private; and the umask, which every thread shares,
    // is never changed meanwhile, as a thread that watches it sees.
    const mode_t before = umask(0);
    const int shown = UmaskShown();
    int seen = 0;
    {
        UmaskWatcher watcher(0);
        const std::filesystem::path root = m_folder.Path();
        [&] {
            for (int i = 0; i < 100; ++i) {
                const std::filesystem::path file = root / std::to_string(i) / "a/b/updates.log";
                CRecordLog log(file);
                ASSERT_TRUE(log.Append("first"));
                ASSERT_TRUE(log.Append("second"));
                ASSERT_TRUE(log.Flush());
                ASSERT_EQ(Read(file), "first\nsecond\n");
                ASSERT_EQ(Mode(file), 0600u);
                for (std::filesystem::path folder = file.parent_path(); folder != root;
                     folder = folder.parent_path())
                    ASSERT_EQ(Mode(folder), 0700u) << folder;
            }
        }();
        seen = watcher.Seen();
    }
    umask(before);
    ASSERT_EQ(shown, 0) << "/proc/self/status shows no umask";
    EXPECT_EQ(seen, 0) << "another thread saw the umask changed to " << std::oct << seen;
}

TEST_F(RecordLog, RotationKeepsOneOlderFile)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    CRecordLog log(file);
    const std::string line(1023, 'x');  // 1 KiB with its line end
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(log.Append(line));
    ASSERT_TRUE(log.Flush());
    EXPECT_EQ(std::filesystem::file_size(file), CRecordLog::kRotateSize);
    EXPECT_FALSE(std::filesystem::exists(log.OlderFile()));

    // Full: the next line starts a new file.
    ASSERT_TRUE(log.Append("after the first rotation"));
    ASSERT_TRUE(log.Flush());
    EXPECT_EQ(std::filesystem::file_size(log.OlderFile()), CRecordLog::kRotateSize);
    EXPECT_EQ(Read(file), "after the first rotation\n");

    // Full again: the older file is replaced, never a third kept.
    for (int i = 0; i < 1024; ++i)
        ASSERT_TRUE(log.Append(line));
    ASSERT_TRUE(log.Flush());
    ASSERT_TRUE(log.Append("after the second"));
    ASSERT_TRUE(log.Flush());
    EXPECT_EQ(Read(log.OlderFile()).rfind("after the first rotation\n", 0), 0u);
    EXPECT_EQ(Read(file), "after the second\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_folder.Path()),
                            std::filesystem::directory_iterator()),
              2);
}

TEST_F(RecordLog, TwoWritersThatFindTheFileFullRotateItOnce)
{
    // A full file, locked by the test as by a third writer in the middle
    // of a line, and two writers (as in two programs: one process writes
    // through one writer) that both open it and wait for its lock. When the
    // lock goes, the first to get it moves the file aside; the other, left
    // holding the moved file, must write to the new one, not move that over
    // the full one.
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    {
        std::ofstream full(file, std::ios::binary);
        const std::string old(1023, 'o');
        for (std::uintmax_t i = 0; i < CRecordLog::kRotateSize / 1024; ++i)
            full << old << '\n';
    }
    Orbo::CUniqueFd third(open(file.c_str(), O_RDWR | O_CLOEXEC));
    ASSERT_TRUE(third.IsValid());
    ASSERT_EQ(flock(third.Get(), LOCK_EX), 0);

    constexpr int kWriters = 2;
    constexpr int kLines = 20;
    std::atomic<int> failed = 0;
    testing::internal::CaptureStderr();
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            const CRecordLog log(file);
            for (int i = 0; i < kLines; ++i) {
                const Orbo::Platform::AppendOutcome outcome = Orbo::Platform::AppendPrivate(
                    file, "writer " + std::to_string(w) + " line " + std::to_string(i),
                    {log.OlderFile(), CRecordLog::kRotateSize}, false, std::chrono::seconds(30));
                if (!outcome.appended || !outcome.problem.empty())
                    ++failed;
            }
        });
    const bool bothWait = FennikTest::WaitFor(
        [&] { return OpenDescriptors(file) == 1 + kWriters; }, std::chrono::seconds(10));
    third.Reset();
    for (auto& writer : writers)
        writer.join();
    const std::string said = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(bothWait) << "the writers never waited for the file's lock";
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(said, "");

    const CRecordLog log(file);
    EXPECT_EQ(std::filesystem::file_size(log.OlderFile()), CRecordLog::kRotateSize)
        << "the full file is lost";
    const std::vector<std::string> lines = Lines(file);
    const std::set<std::string> distinct(lines.begin(), lines.end());
    EXPECT_EQ(lines.size(), std::size_t(kWriters * kLines));
    EXPECT_EQ(distinct.size(), lines.size());
    EXPECT_EQ(distinct.count("writer 0 line 0") + distinct.count("writer 1 line 19"), 2u);
}

TEST_F(RecordLog, AShortWriteLeavesNoPieceOnTheNextLine)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    CRecordLog log(file);
    // Longer than what standard error is told: the limit below holds for
    // the file that the test captures it in as well.
    const std::string before(1000, 'b');
    ASSERT_TRUE(log.Append(before));
    ASSERT_TRUE(log.Flush());

    // A file size limit lets the next write in only in part: 5 bytes, then
    // the file is full (the signal that comes with it is ignored).
    rlimit limit = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &limit), 0);
    const rlimit saved = limit;
    limit.rlim_cur = std::filesystem::file_size(file) + 5;
    const auto ignored = std::signal(SIGXFSZ, SIG_IGN);
    const bool limited = setrlimit(RLIMIT_FSIZE, &limit) == 0;
    testing::internal::CaptureStderr();
    const bool appended = limited && log.Append("cut short") && log.Flush();
    const std::string said = testing::internal::GetCapturedStderr();
    const bool restored = setrlimit(RLIMIT_FSIZE, &saved) == 0;
    std::signal(SIGXFSZ, ignored);
    ASSERT_TRUE(limited && restored) << "the file size limit cannot be set";
    EXPECT_FALSE(appended);
    EXPECT_NE(said.find("the update goes on"), std::string::npos) << said;

    // The next line, by this writer or another, starts on a line of its own.
    ASSERT_TRUE(log.Append("after", CRecordLog::Sync::Durable));
    ASSERT_TRUE(log.Flush());
    CRecordLog another(file);
    ASSERT_TRUE(another.Append("another"));
    ASSERT_TRUE(another.Flush());
    EXPECT_EQ(Read(file), before + "\ncut s\nafter\nanother\n");
}

TEST_F(RecordLog, AFileThatCannotBeWrittenLosesTheLineOnly)
{
    // Its folder is a file: nothing can be made below it, whoever runs the
    // test.
    const std::filesystem::path notFolder = std::filesystem::path(m_folder.Path()) / "file";
    std::ofstream(notFolder) << "x";
    CRecordLog log(notFolder / "fennik5" / "updates.log");
    testing::internal::CaptureStderr();
    log.Append("lost");
    log.Append("lost too");
    EXPECT_FALSE(log.Flush());
    std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the record of updates cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, once: " << said;
    EXPECT_FALSE(CRecordLog(std::filesystem::path()).Append("no place"));

    // Once a line got through, the next run of failures is told again, once.
    std::filesystem::remove(notFolder);
    testing::internal::CaptureStderr();
    log.Append("written");
    EXPECT_TRUE(log.Flush());
    std::filesystem::remove_all(notFolder);
    std::ofstream(notFolder) << "x";
    log.Append("lost again");
    EXPECT_FALSE(log.Flush());
    log.Append("and again");
    EXPECT_FALSE(log.Flush());
    said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("the record of updates cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, once: " << said;
}

// Another program that holds the file's lock costs the lines written
// meanwhile, told once, and never more than the lock wait each: the record
// goes on once the lock is let go.
TEST_F(RecordLog, AHeldLockLosesLinesWithinItsWaitOnly)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    Orbo::CUniqueFd holder = HoldLock(file);
    ASSERT_TRUE(holder.IsValid());
    CRecordLog log(file, std::chrono::milliseconds(200));
    testing::internal::CaptureStderr();
    ASSERT_TRUE(log.Append("start", CRecordLog::Sync::Durable));
    EXPECT_FALSE(log.Flush());
    ASSERT_TRUE(log.Append("outcome", CRecordLog::Sync::Durable));
    EXPECT_FALSE(log.Flush());
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, once: " << said;

    holder.Reset();
    ASSERT_TRUE(log.Append("after"));
    EXPECT_TRUE(log.Flush());
    EXPECT_EQ(Read(file), "after\n");
}

// Lines queued just before the process exits are in the file, in order,
// once it has exited: the test runs itself as a child that queues them and
// exits at once.
TEST_F(RecordLog, EveryLineQueuedIsWrittenBeforeTheProcessExits)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string variable = std::string(kChildVariable) + "=" + file.string();
    char* const argv[] = {const_cast<char*>(self.c_str()), nullptr};
    char* const envp[] = {const_cast<char*>(variable.c_str()), nullptr};
    pid_t child = -1;
    ASSERT_EQ(posix_spawn(&child, self.c_str(), nullptr, nullptr, argv, envp), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Lines(file), ChildLines());
}

// log reads both files under the writers' lock: a rotation by a writer
// that holds it, between the reader's open and its reading, costs it
// nothing: the moved file, then the new one.
TEST_F(RecordLog, ARotationWhileTheRecordIsReadSkipsNothing)
{
    const std::filesystem::path file = std::filesystem::path(m_folder.Path()) / "updates.log";
    std::ofstream(file, std::ios::binary) << "old 1\nold 2\n";
    Orbo::CUniqueFd writer = HoldLock(file);
    ASSERT_TRUE(writer.IsValid());

    std::atomic<bool> done = false;
    Orbo::Platform::LogText read;
    std::thread reader([&] {
        read = CRecordLog(file, std::chrono::seconds(30)).Read();
        done = true;
    });
    const bool opened = FennikTest::WaitFor([&] { return OpenDescriptors(file) == 2; },
                                            std::chrono::seconds(10));
    const CRecordLog names(file);
    std::filesystem::rename(file, names.OlderFile());
    std::ofstream(file, std::ios::binary) << "new 1\n";
    const bool readMeanwhile = done;
    writer.Reset();
    reader.join();
    ASSERT_TRUE(opened) << "the reader never opened the record";
    EXPECT_FALSE(readMeanwhile) << "read while a writer held the lock";
    EXPECT_TRUE(read.found);
    EXPECT_EQ(read.problem, "");
    EXPECT_EQ(read.text, "old 1\nold 2\nnew 1\n");
}

}  // namespace
