#include "update/RecordLog.h"

#include <cstdio>
#include <system_error>

#include "orbo/platform/PrivateFile.h"

CRecordLog::CRecordLog(std::filesystem::path file) : m_file(std::move(file)) {}

std::filesystem::path CRecordLog::DefaultFile()
{
    const std::filesystem::path folder =
        Orbo::Platform::UserStateFolder("Korvel", "Fennik 5", "fennik5");
    return folder.empty() ? folder : folder / "updates.log";
}

std::filesystem::path CRecordLog::OlderFile() const
{
    std::filesystem::path older = m_file;
    older += ".1";
    return older;
}

void CRecordLog::RotateWhenFull()
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(m_file, error);
    if (error || size < kRotateSize)
        return;
    std::filesystem::rename(m_file, OlderFile(), error);
    if (error)
        ReportOnce(OlderFile().string() + ": " + error.message());
}

bool CRecordLog::Append(const std::string& line)
{
    if (m_file.empty()) {
        ReportOnce("no folder for it (neither XDG_STATE_HOME nor HOME is set)");
        return false;
    }
    RotateWhenFull();
    const std::string failure = Orbo::Platform::AppendPrivate(m_file, line + "\n");
    if (!failure.empty()) {
        ReportOnce(failure);
        return false;
    }
    return true;
}

void CRecordLog::ReportOnce(const std::string& what)
{
    if (m_reported)
        return;
    m_reported = true;
    std::fprintf(stderr, "fennik5: the record of updates cannot be written (%s); the update goes on\n",
                 what.c_str());
}
