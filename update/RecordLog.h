#pragma once

// The file that the record of updates goes to: one line appended per
// event, created private to the user, moved aside to "<name>.1" (replacing
// the one there) once it has reached 1 MiB. A line that cannot be written
// is lost: the first failure is told on standard error, once, and nothing
// else stops.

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

    // Appends line and a line end; false when it could not.
    bool Append(const std::string& line);

private:
    void RotateWhenFull();
    void ReportOnce(const std::string& what);

    std::filesystem::path m_file;
    bool m_reported = false;
};
