#include "update/RecordLog.h"

#include <cstdio>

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

bool CRecordLog::Append(const std::string& line)
{
    return Append(line, Sync::Buffered);
}

bool CRecordLog::Append(const std::string& line, Sync sync)
{
    if (m_file.empty()) {
        ReportOnce("no folder for it (neither XDG_STATE_HOME nor HOME is set)");
        return false;
    }
    const Orbo::Platform::AppendOutcome outcome = Orbo::Platform::AppendPrivate(
        m_file, line, {OlderFile(), kRotateSize}, sync == Sync::Durable);
    if (!outcome.problem.empty())
        ReportOnce(outcome.problem);
    else if (outcome.appended)
        m_reported = false;
    return outcome.appended;
}

void CRecordLog::ReportOnce(const std::string& what)
{
    if (m_reported)
        return;
    m_reported = true;
    std::fprintf(stderr, "fennik5: the record of updates cannot be written (%s); the update goes on\n",
                 what.c_str());
}
