#pragma once

// The file that the record of updates goes to: one line appended per
// event, created private to the user, moved aside to "<name>.1" (replacing
// the one there) once it has reached 1 MiB. The window and the command line
// may write it at the same time: rotation happens under a lock, so neither
// loses the other's lines (Orbo::Platform::AppendPrivate). A line that
// cannot be written is lost: the first failure of a run of them is told on
// standard error, once, and nothing else stops; a line that gets through
// ends the run, so a record that fails again later is told again.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

class CRecordLog {
public:
    static constexpr std::uintmax_t kRotateSize = 1024 * 1024;

    explicit CRecordLog(std::filesystem::path file);

    // $XDG_STATE_HOME/fennik5/updates.log (else ~/.local/state/...); on
    // Windows %LOCALAPPDATA%\Korvel\Fennik 5\updates.log. Empty when the
    // system names no such place.
    static std::filesystem::path DefaultFile();

    const std::filesystem::path& File() const { return m_file; }
    // The older file that rotation keeps.
    std::filesystem::path OlderFile() const;

    // Buffered leaves the line to the system's cache; Durable has it on
    // the disk before Append returns, for the lines that matter most when
    // the power fails mid-update (a run's start and its outcome).
    enum class Sync { Buffered, Durable };

    // Appends line and a line end; false when it could not. Blocks while
    // another writer of the file holds its lock (for as long as one write).
    bool Append(const std::string& line);
    bool Append(const std::string& line, Sync sync);

private:
    void ReportOnce(const std::string& what);

    std::filesystem::path m_file;
    bool m_reported = false;
};
