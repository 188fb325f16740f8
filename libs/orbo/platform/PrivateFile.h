#pragma once

// Files that belong to the user alone: where a program keeps state of its
// own, and a log file there that lines are appended to, created private
// (0600 in folders of 0700 on Linux; on Windows the user's own local
// application data already is).

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace Orbo::Platform {

// Linux: $XDG_STATE_HOME/<unixName>, else ~/.local/state/<unixName>.
// Windows: %LOCALAPPDATA%\<vendor>\<application>. Empty when the system
// names no such place (no home folder).
std::filesystem::path UserStateFolder(std::string_view vendor, std::string_view application,
                                      std::string_view unixName);

// How a log file is kept small: once it holds `size` bytes, it is moved to
// `older` (replacing the file there) before the next line goes in.
struct LogRotation {
    std::filesystem::path older;
    std::uintmax_t size = 0;
};

// What AppendPrivate did: whether the line went in, and what went wrong
// (empty when nothing did). A rotation that failed is told, and the line
// still goes into the full file.
struct AppendOutcome {
    bool appended = false;
    std::string problem;
};

// Appends line and a line end ("\n") to file, creating the file and its
// missing folders when needed; Linux makes each folder 0700 by the mode
// given to mkdir, never by the umask, which every thread shares.
//
// Other writers may share the file, in this process or in others: each
// call opens it anew and holds a lock on it (flock; LockFileEx on Windows)
// while it checks that the name still leads to the file it opened (another
// writer may have moved it aside meanwhile), rotates it when full and
// writes. So two writers never both rotate, and no line lands in a file
// just moved aside. Windows opens it with delete sharing, so that a writer
// can rotate it while another holds it open.
//
// The line goes in whole (several lines, joined by line ends, go in as
// one): short writes are continued, and when the file ends in a piece of a
// line (a write that failed part-way), a line end goes first. With
// `durable`, the data has reached the disk when this returns (fdatasync;
// FlushFileBuffers). After the file was made or rotated, its folder is
// synced too, so that the name survives a power cut with the lines. Waits
// at most lockWait for the lock (a writer or reader that holds it longer
// loses this line, with the problem told); any thread.
AppendOutcome AppendPrivate(const std::filesystem::path& file, std::string_view line,
                            const LogRotation& rotation, bool durable,
                            std::chrono::milliseconds lockWait);

// What ReadPrivateLog read: the older file's text and then the file's,
// whether either was there, and what went wrong (empty when nothing did).
struct LogText {
    bool found = false;
    std::string text;
    std::string problem;
};

// Reads rotation.older and then file under the writers' lock (shared with
// other readers), so that no rotation between the two reads skips or
// repeats a file. Waits at most lockWait for the lock. Missing files read
// as nothing; any thread.
LogText ReadPrivateLog(const std::filesystem::path& file, const LogRotation& rotation,
                       std::chrono::milliseconds lockWait);

}  // namespace Orbo::Platform
