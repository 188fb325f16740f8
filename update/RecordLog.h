#pragma once

// The file that the record of updates goes to: one line appended per
// event, created private to the user, moved aside to "<name>.1" (replacing
// the one there) once it has reached 1 MiB. The window and the command line
// may write it at the same time: rotation happens under a lock, so neither
// loses the other's lines (Orbo::Platform::AppendPrivate).
//
// Appending only queues the line: the process's record writer
// (CRecordWriter) writes it on its own thread, so the thread that runs the
// engines never waits for the file's lock or the disk. A line that cannot
// be written (the lock held past lockWait, a full disk) is lost: the first
// failure of a run of them is told on standard error, once, and nothing
// else stops; a line that gets through ends the run, so a record that fails
// again later is told again. A record that goes leaves its lines queued:
// the writer writes them meanwhile, and every one before the process exits.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "orbo/platform/PrivateFile.h"

class CRecordWriter;
struct RecordTarget;

class CRecordLog {
public:
    static constexpr std::uintmax_t kRotateSize = 1024 * 1024;
    // How long a write waits for another program that holds the file.
    static constexpr std::chrono::milliseconds kLockWait = std::chrono::seconds(3);

    explicit CRecordLog(std::filesystem::path file, std::chrono::milliseconds lockWait = kLockWait);
    ~CRecordLog();
    CRecordLog(const CRecordLog&) = delete;
    CRecordLog& operator=(const CRecordLog&) = delete;

    // $XDG_STATE_HOME/fennik5/updates.log (else ~/.local/state/...); on
    // Windows %LOCALAPPDATA%\Korvel\Fennik 5\updates.log. Empty when the
    // system names no such place.
    static std::filesystem::path DefaultFile();

    const std::filesystem::path& File() const { return m_file; }
    // The older file that rotation keeps.
    std::filesystem::path OlderFile() const;

    // Buffered leaves the line to the system's cache; Durable has the
    // writer put it on the disk, for the lines that matter most when the
    // power fails mid-update (a run's start and its outcome).
    enum class Sync { Buffered, Durable };

    // Queues line (a line end follows it) and returns at once; false only
    // when there is no file to write it to.
    bool Append(const std::string& line);
    bool Append(const std::string& line, Sync sync);

    // Blocks, at most limit, until every line queued so far is written or
    // lost; true when all that were queued since the last Flush went in.
    // Never on the engines' thread: it waits for the file's lock.
    bool Flush(std::chrono::milliseconds limit);
    bool Flush() { return Flush(FlushLimit()); }

    // The older file and then the file, read under the writers' lock so
    // that a rotation meanwhile skips nothing.
    Orbo::Platform::LogText Read() const;

private:
    // Room for the write under way and one more, each of which may wait
    // for the lock.
    std::chrono::milliseconds FlushLimit() const { return 2 * m_lockWait + std::chrono::seconds(2); }
    void ReportOnce(const std::string& what);

    std::filesystem::path m_file;
    std::chrono::milliseconds m_lockWait;
    bool m_reported = false;
    std::shared_ptr<RecordTarget> m_target;
    CRecordWriter* m_writer = nullptr;  // the process's
};
