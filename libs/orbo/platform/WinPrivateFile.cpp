#include "orbo/platform/PrivateFile.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <thread>

namespace Orbo::Platform {

namespace {

// Each round but the last follows a rotation (or removal) of the file by
// another writer between our open and our lock.
constexpr int kRounds = 8;

// Every writer locks this one byte, far past any end the file reaches: a
// Windows lock keeps everyone else out of its range, so one on the lines
// themselves would fail a reader of the record while a line goes in.
constexpr DWORD kLockOffset = 0x40000000;  // 1 GiB

std::string Problem(const std::filesystem::path& path, const char* what, DWORD error)
{
    return path.string() + ": cannot " + what + " (error " + std::to_string(error) + ")";
}

// The one owner of a file handle in this file, and of the writers' lock
// when it took it: let go explicitly, since a closed handle's locks go only
// when the system gets round to it.
class CFileHandle {
public:
    explicit CFileHandle(HANDLE handle) : m_handle(handle) {}
    ~CFileHandle()
    {
        if (m_locked) {
            OVERLAPPED at = LockAt();
            UnlockFileEx(m_handle, 0, 1, 0, &at);
        }
        if (IsValid())
            CloseHandle(m_handle);
    }
    CFileHandle(const CFileHandle&) = delete;
    CFileHandle& operator=(const CFileHandle&) = delete;

    HANDLE Get() const { return m_handle; }
    bool IsValid() const { return m_handle != INVALID_HANDLE_VALUE; }

    // Waits at most until deadline for the lock that every writer
    // (exclusive) and reader (shared) of the file takes; 0 or the error,
    // ERROR_LOCK_VIOLATION when the wait ran out. Asked again at growing
    // intervals: a waiting LockFileEx has no limit.
    DWORD Lock(bool exclusive, std::chrono::steady_clock::time_point deadline)
    {
        const DWORD flags = LOCKFILE_FAIL_IMMEDIATELY | (exclusive ? LOCKFILE_EXCLUSIVE_LOCK : 0);
        std::chrono::milliseconds pause(1);
        for (;;) {
            OVERLAPPED at = LockAt();
            if (LockFileEx(m_handle, flags, 0, 1, 0, &at)) {
                m_locked = true;
                return 0;
            }
            const DWORD error = GetLastError();
            if (error != ERROR_LOCK_VIOLATION && error != ERROR_IO_PENDING)
                return error;
            const auto now = std::chrono::steady_clock::now();
            if (now >= deadline)
                return ERROR_LOCK_VIOLATION;
            std::this_thread::sleep_for(
                std::min<std::chrono::steady_clock::duration>(pause, deadline - now));
            pause = std::min(pause * 2, std::chrono::milliseconds(50));
        }
    }

private:
    static OVERLAPPED LockAt()
    {
        OVERLAPPED at = {};
        at.Offset = kLockOffset;
        return at;
    }

    HANDLE m_handle;
    bool m_locked = false;
};

// Opens file with `access`, every kind of sharing allowed: delete sharing
// lets another writer rotate the file while this handle is open.
HANDLE OpenShared(const std::filesystem::path& file, DWORD access, DWORD disposition)
{
    return CreateFileW(file.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                       nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// Opens file to append to it (and to read its last byte), making it and its
// folders when missing. Invalid with `problem` set when it cannot.
HANDLE OpenToAppend(const std::filesystem::path& file, std::string& problem)
{
    constexpr DWORD kAccess = FILE_READ_DATA | FILE_APPEND_DATA | FILE_READ_ATTRIBUTES;
    HANDLE handle = OpenShared(file, kAccess, OPEN_ALWAYS);
    if (handle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_PATH_NOT_FOUND &&
        file.has_parent_path()) {
        std::error_code error;
        std::filesystem::create_directories(file.parent_path(), error);
        if (error) {
            problem = file.parent_path().string() + ": " + error.message();
            return handle;
        }
        handle = OpenShared(file, kAccess, OPEN_ALWAYS);
    }
    if (handle == INVALID_HANDLE_VALUE)
        problem = Problem(file, "open", GetLastError());
    return handle;
}

bool SameFile(const BY_HANDLE_FILE_INFORMATION& a, const BY_HANDLE_FILE_INFORMATION& b)
{
    return a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

// A file, or its folder, that is not there.
bool Missing(DWORD error)
{
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND;
}

std::string LockProblem(const std::filesystem::path& file, DWORD error,
                        std::chrono::milliseconds waited)
{
    if (error == ERROR_LOCK_VIOLATION)
        return file.string() + ": another program held it for more than " +
               std::to_string(waited.count()) + " ms";
    return Problem(file, "lock", error);
}

// Whether the file held is still the one that `file` names (another writer
// may have moved it aside since it was opened): 1 yes, 0 no, -1 with
// problem set. `info` is the held file's.
int StillNamed(const CFileHandle& held, const std::filesystem::path& file,
               BY_HANDLE_FILE_INFORMATION& info, std::string& problem)
{
    if (!GetFileInformationByHandle(held.Get(), &info)) {
        problem = Problem(file, "read", GetLastError());
        return -1;
    }
    const CFileHandle named(OpenShared(file, FILE_READ_ATTRIBUTES, OPEN_EXISTING));
    if (!named.IsValid()) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND)
            return 0;
        problem = Problem(file, "open", error);
        return -1;
    }
    BY_HANDLE_FILE_INFORMATION namedInfo = {};
    if (!GetFileInformationByHandle(named.Get(), &namedInfo)) {
        problem = Problem(file, "read", GetLastError());
        return -1;
    }
    return SameFile(info, namedInfo) ? 1 : 0;
}

// Appends what is left to read of handle (the file `name`) to text; false
// with problem set when a read fails.
bool ReadRest(HANDLE handle, const std::filesystem::path& name, std::string& text,
              std::string& problem)
{
    char buffer[65536];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(handle, buffer, sizeof buffer, &read, nullptr)) {
            problem = Problem(name, "read", GetLastError());
            return false;
        }
        if (read == 0)
            return true;
        text.append(buffer, read);
    }
}

// Writes all of text at the end of the file; 0 or the error.
DWORD WriteAll(HANDLE handle, std::string_view text)
{
    while (!text.empty()) {
        OVERLAPPED atEnd = {};
        atEnd.Offset = atEnd.OffsetHigh = 0xFFFFFFFF;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle, text.data(), chunk, &written, &atEnd))
            return GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        text.remove_prefix(written);
    }
    return 0;
}

// Whether the file of `size` bytes ends in a piece of a line.
bool EndsInPiece(HANDLE handle, std::uint64_t size)
{
    if (size == 0)
        return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(size - 1);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = '\n';
    DWORD read = 0;
    return ReadFile(handle, &last, 1, &read, &at) && read == 1 && last != '\n';
}

}  // namespace

std::filesystem::path UserStateFolder(std::string_view vendor, std::string_view application,
                                      std::string_view)
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return {};
    return std::filesystem::path(local) / std::filesystem::path(vendor) /
           std::filesystem::path(application);
}

// The user's local application data is closed to other users already; the
// file and its folders take their folder's access. NTFS journals its names,
// so a made or moved file needs no sync of its folder.
AppendOutcome AppendPrivate(const std::filesystem::path& file, std::string_view line,
                            const LogRotation& rotation, bool durable,
                            std::chrono::milliseconds lockWait)
{
    AppendOutcome outcome;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (int round = 0; round < kRounds; ++round) {
        CFileHandle held(OpenToAppend(file, outcome.problem));
        if (!held.IsValid())
            return outcome;
        if (const DWORD error = held.Lock(true, deadline)) {
            outcome.problem = LockProblem(file, error, lockWait);
            return outcome;
        }

        BY_HANDLE_FILE_INFORMATION heldInfo = {};
        const int named = StillNamed(held, file, heldInfo, outcome.problem);
        if (named < 0)
            return outcome;
        if (named == 0)
            continue;
        const std::uint64_t size =
            (std::uint64_t(heldInfo.nFileSizeHigh) << 32) | heldInfo.nFileSizeLow;

        // Full: moved aside, and the next round makes the new file. When
        // it cannot be moved, the line still goes into the full one.
        if (!rotation.older.empty() && size >= rotation.size) {
            if (MoveFileExW(file.c_str(), rotation.older.c_str(), MOVEFILE_REPLACE_EXISTING))
                continue;
            outcome.problem = Problem(rotation.older, "replace", GetLastError());
        }

        std::string text;
        text.reserve(line.size() + 2);
        if (EndsInPiece(held.Get(), size))
            text += '\n';
        text.append(line);
        text += '\n';
        DWORD error = WriteAll(held.Get(), text);
        if (error == 0 && durable && !FlushFileBuffers(held.Get()))
            error = GetLastError();
        if (error != 0) {
            outcome.problem = Problem(file, "write", error);
            return outcome;
        }
        outcome.appended = true;
        return outcome;
    }
    outcome.problem = file.string() + ": other writers keep moving it aside";
    return outcome;
}

LogText ReadPrivateLog(const std::filesystem::path& file, const LogRotation& rotation,
                       std::chrono::milliseconds lockWait)
{
    LogText log;
    const auto deadline = std::chrono::steady_clock::now() + lockWait;
    for (int round = 0; round < kRounds; ++round) {
        CFileHandle held(OpenShared(file, FILE_READ_DATA | FILE_READ_ATTRIBUTES, OPEN_EXISTING));
        if (!held.IsValid() && !Missing(GetLastError())) {
            log.problem = Problem(file, "open", GetLastError());
            return log;
        }
        if (held.IsValid()) {
            if (const DWORD error = held.Lock(false, deadline)) {
                log.problem = LockProblem(file, error, lockWait);
                return log;
            }
            BY_HANDLE_FILE_INFORMATION info = {};
            const int named = StillNamed(held, file, info, log.problem);
            if (named < 0)
                return log;
            if (named == 0)
                continue;  // rotated between the open and the lock
        }
        // No writer rotates while the lock is held; without a file there
        // is nothing to rotate.
        if (!rotation.older.empty()) {
            const CFileHandle older(OpenShared(rotation.older, FILE_READ_DATA, OPEN_EXISTING));
            if (older.IsValid()) {
                log.found = true;
                ReadRest(older.Get(), rotation.older, log.text, log.problem);
            } else if (!Missing(GetLastError())) {
                log.problem = Problem(rotation.older, "open", GetLastError());
            }
        }
        if (held.IsValid()) {
            log.found = true;
            ReadRest(held.Get(), file, log.text, log.problem);
        }
        return log;
    }
    log.problem = file.string() + ": other writers keep moving it aside";
    return log;
}

}  // namespace Orbo::Platform
