#include "orbo/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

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

// Makes the missing folders of `folder` from the top down, each 0700 by
// mkdir's own mode: the umask is the whole process's, and another thread
// may be making files meanwhile.
std::string MakeFolders(const std::filesystem::path& folder)
{
    std::filesystem::path made;
    for (const std::filesystem::path& part : folder) {
        made /= part;
        struct stat info = {};
        if (::stat(made.c_str(), &info) == 0)
            continue;  // opening the file below says so when it is no folder
        if (::mkdir(made.c_str(), 0700) != 0 && errno != EEXIST)
            return Problem(made, errno);
    }
    return std::string();
}

// Opens file to append to it (and to read its last byte), making it 0600,
// and its folders, when missing. Invalid with `problem` set when it cannot.
CUniqueFd OpenToAppend(const std::filesystem::path& file, std::string& problem)
{
    constexpr int kFlags = O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    CUniqueFd fd(::open(file.c_str(), kFlags, 0600));
    if (!fd.IsValid() && errno == ENOENT && file.has_parent_path()) {
        problem = MakeFolders(file.parent_path());
        if (!problem.empty())
            return fd;
        fd.Reset(::open(file.c_str(), kFlags, 0600));
    }
    if (!fd.IsValid())
        problem = Problem(file, errno);
    return fd;
}

// Waits for the lock that every writer of the file takes; 0 or the error.
// flock belongs to the open file, so two opens in one process exclude each
// other as two processes do; closing the descriptor lets it go.
int LockExclusive(int fd)
{
    while (::flock(fd, LOCK_EX) != 0)
        if (errno != EINTR)
            return errno;
    return 0;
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
                            const LogRotation& rotation, bool durable)
{
    AppendOutcome outcome;
    for (int round = 0; round < kRounds; ++round) {
        const CUniqueFd fd = OpenToAppend(file, outcome.problem);
        if (!fd.IsValid())
            return outcome;
        if (const int error = LockExclusive(fd.Get())) {
            outcome.problem = Problem(file, error);
            return outcome;
        }

        // Another writer may have moved the file aside since it was opened.
        struct stat held = {};
        struct stat named = {};
        if (::fstat(fd.Get(), &held) != 0) {
            outcome.problem = Problem(file, errno);
            return outcome;
        }
        if (::lstat(file.c_str(), &named) != 0) {
            if (errno == ENOENT)
                continue;
            outcome.problem = Problem(file, errno);
            return outcome;
        }
        if (named.st_dev != held.st_dev || named.st_ino != held.st_ino)
            continue;

        // Full: moved aside, and the next round makes the new file. When
        // it cannot be moved, the line still goes into the full one.
        if (!rotation.older.empty() && static_cast<std::uintmax_t>(held.st_size) >= rotation.size) {
            if (::rename(file.c_str(), rotation.older.c_str()) == 0)
                continue;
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
            return outcome;
        }
        outcome.appended = true;
        return outcome;
    }
    outcome.problem = file.string() + ": other writers keep moving it aside";
    return outcome;
}

}  // namespace Orbo::Platform
