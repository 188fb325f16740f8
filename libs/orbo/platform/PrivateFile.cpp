#include "orbo/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "orbo/platform/UniqueFd.h"

namespace Orbo::Platform {

namespace {

// Each round but the last follows a rotation (or removal) of the file by
// another writer between our open and our lock: more of them in one
// append would take megabytes written by others meanwhile.
constexpr int kRounds = 8;

std::string Problem(const std::filesystem::path& path, int error)
{
    return path.string() + ": " + std::strerror(error);
}

// The folder that holds path ("." for a bare name).
std::filesystem::path FolderOf(const std::filesystem::path& path)
{
    return path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
}

// Has the names in folder reach the disk; 0 or the error. A file system
// that cannot sync a folder (EINVAL) has nothing to sync.
int SyncFolder(const std::filesystem::path& folder)
{
    const CUniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.IsValid())
        return errno;
    return ::fsync(fd.Get()) == 0 || errno == EINVAL ? 0 : errno;
}

// Makes the missing folders of `folder` from the top down, each 0700 by
// mkdir's own mode: the umask is the whole process's, and another thread
// may be making files meanwhile. Each new one's name is synced in its
// parent.
std::string MakeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        struct stat info = {};
        if (::stat(made.c_str(), &info) == 0)
            continue;  // opening the file below says so when it is no folder
        if (::mkdir(made.c_str(), 0700) != 0) {
            if (errno == EEXIST)
                continue;
            return Problem(made, errno);
        }
        if (const int error = SyncFolder(FolderOf(made)))
            return Problem(FolderOf(made), error);
    }
    return std::string();
}

// Opens file to append to it (and to read its last byte), making it 0600,
// and its folders, when missing; `created` says whether this call made the
// file. Invalid with `problem` set when it cannot.
CUniqueFd OpenToAppend(const std::filesystem::path& file, std::string& problem, bool& created)
{
    constexpr int kFlags = O_RDWR | O_APPEND | O_CLOEXEC | O_NOFOLLOW;
    created = false;
    for (int attempt = 0; attempt < 3; ++attempt) {
        CUniqueFd fd(::open(file.c_str(), kFlags));
        if (fd.IsValid())
            return fd;
        if (errno != ENOENT)
            break;
        fd.Reset(::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
        if (!fd.IsValid() && errno == ENOENT && file.has_parent_path()) {
            problem = MakeFolders(file.parent_path());
            if (!problem.empty())
                return fd;
            fd.Reset(::open(file.c_str(), kFlags | O_CREAT | O_EXCL, 0600));
        }
        if (fd.IsValid()) {
            created = true;
            return fd;
        }
        if (errno != EEXIST)  // else another writer made it meanwhile: open that
            break;
    }
    problem = Problem(file, errno);
    return CUniqueFd();
}

// Waits at most `wait` for the lock that every writer (exclusive) and
// reader (shared) of the file takes; 0 or the error, EWOULDBLOCK when the
// wait ran out. flock belongs to the open file, so two opens in one process
// exclude each other as two processes do; closing the descriptor lets it
// go. No flock waits with a limit, so it is asked again at growing
// intervals.
int Lock(int fd, int kind, std::chrono::steady_clock::time_point deadline)
{
    std::chrono::milliseconds pause(1);
    while (::flock(fd, kind | LOCK_NB) != 0) {
        if (errno == EINTR)
            continue;
        if (errno != EWOULDBLOCK)
            return errno;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline)
            return EWOULDBLOCK;
        std::this_thread::sleep_for(
            std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
        pause = std::min(pause * 2, std::chrono::milliseconds(50));
    }
    return 0;
}

std::string LockProblem(const std::filesystem::path& file, int error,
                        std::chrono::milliseconds waited)
{
    if (error == EWOULDBLOCK)
        return file.string() + ": another program held it for more than " +
               std::to_string(waited.count()) + " ms";
    return Problem(file, error);
}

// Whether fd is still the file that `file` names (another writer may have
// moved it aside since it was opened): 1 yes, 0 no, -1 with problem set.
int StillNamed(int fd, const std::filesystem::path& file, struct stat& held, std::string& problem)
{
    struct stat named = {};
    if (::fstat(fd, &held) != 0) {
        problem = Problem(file, errno);
        return -1;
    }
    if (::lstat(file.c_str(), &named) != 0) {
        if (errno == ENOENT)
            return 0;
        problem = Problem(file, errno);
        return -1;
    }
    return named.st_dev == held.st_dev && named.st_ino == held.st_ino ? 1 : 0;
}

// Writes all of text, continuing short writes; 0 or the error.
int WriteAll(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n < 0 ? errno : EIO;
        text.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

// Whether the file of `size` bytes open as fd ends in a piece of a line.
bool EndsInPiece(int fd, off_t size)
{
    char last = '\n';
    return size > 0 && ::pread(fd, &last, 1, size - 1) == 1 && last != '\n';
}

}  // namespace

std::filesystem::path UserStateFolder(std::string_view, std::string_view,
                                      std::string_view unixName)
{
    // Only an absolute XDG path counts, as the base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::filesystem::path(state) / unixName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "state" / unixName;
    return {};
}

AppendOutcome AppendPrivate(const std::filesystem::path& file, std::string_view line,
                            const LogRotation& rotation, bool durable,
                            std::chrono::milliseconds lockWait)
{
    AppendOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    // A name made or moved in the folder: synced once the line is in.
    bool folderChanged = false;
    const auto finish = [&] {
        if (folderChanged)
            if (const int error = SyncFolder(FolderOf(file)); error && outcome.problem.empty())
                outcome.problem = Problem(FolderOf(file), error);
        return outcome;
    };
    for (int round = 0; round < kRounds; ++round) {
        bool created = false;
        const CUniqueFd fd = OpenToAppend(file, outcome.problem, created);
        if (!fd.IsValid())
            return finish();
        folderChanged = folderChanged || created;
        if (const int error = Lock(fd.Get(), LOCK_EX, deadline)) {
            outcome.problem = LockProblem(file, error, lockWait);
            return finish();
        }

        struct stat held = {};
        const int named = StillNamed(fd.Get(), file, held, outcome.problem);
        if (named < 0)
            return finish();
        if (named == 0)
            continue;

        // Full: moved aside, and the next round makes the new file. When
        // it cannot be moved, the line still goes into the full one.
        if (!rotation.older.empty() && static_cast<std::uintmax_t>(held.st_size) >= rotation.size) {
            if (::rename(file.c_str(), rotation.older.c_str()) == 0) {
                folderChanged = true;
                continue;
            }
            outcome.problem = Problem(rotation.older, errno);
        }

        std::string text;
        text.reserve(line.size() + 2);
        if (EndsInPiece(fd.Get(), held.st_size))
            text += '\n';
        text.append(line);
        text += '\n';
        int error = WriteAll(fd.Get(), text);
        if (error == 0 && durable && ::fdatasync(fd.Get()) != 0)
            error = errno;
        if (error != 0) {
            outcome.problem = Problem(file, error);
            return finish();
        }
        outcome.appended = true;
        return finish();
    }
    outcome.problem = file.string() + ": other writers keep moving it aside";
    return finish();
}

namespace {

// Appends what is left to read of fd (the file `name`) to text; false
// with problem set when a read fails.
bool ReadRest(int fd, const std::filesystem::path& name, std::string& text, std::string& problem)
{
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            problem = Problem(name, errno);
            return false;
        }
        if (n == 0)
            return true;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// Appends the whole of file to text; false when it is not there.
bool ReadWhole(const std::filesystem::path& file, std::string& text, std::string& problem)
{
    const CUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd.IsValid()) {
        if (errno != ENOENT)
            problem = Problem(file, errno);
        return false;
    }
    ReadRest(fd.Get(), file, text, problem);
    return true;
}

}  // namespace

LogText ReadPrivateLog(const std::filesystem::path& file, const LogRotation& rotation,
                       std::chrono::milliseconds lockWait)
{
    LogText log;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (int round = 0; round < kRounds; ++round) {
        const CUniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
        if (!fd.IsValid() && errno != ENOENT) {
            log.problem = Problem(file, errno);
            return log;
        }
        if (fd.IsValid()) {
            if (const int error = Lock(fd.Get(), LOCK_SH, deadline)) {
                log.problem = LockProblem(file, error, lockWait);
                return log;
            }
            struct stat held = {};
            const int named = StillNamed(fd.Get(), file, held, log.problem);
            if (named < 0)
                return log;
            if (named == 0)
                continue;  // rotated between the open and the lock
        }
        // No writer rotates while the lock is held; without a file there
        // is nothing to rotate.
        if (!rotation.older.empty())
            log.found = ReadWhole(rotation.older, log.text, log.problem);
        if (fd.IsValid()) {
            log.found = true;
            ReadRest(fd.Get(), file, log.text, log.problem);
        }
        return log;
    }
    log.problem = file.string() + ": other writers keep moving it aside";
    return log;
}

}  // namespace Orbo::Platform
