/*
 * Keeps a record of updates as lines in one file, with an older file beside it. Append only queues
 * a line for the writer, Flush passes the writer a time limit, and Read goes to the files
 * directly. With an empty path there is no writer: Append and Flush return false and Read gives
 * nothing.
 */
#include "update/RecordLog.h"

#include <cstdio>

#include "update/RecordWriter.h"

CRecordLog::CRecordLog(std::filesystem::path file, std::chrono::milliseconds lockWait)
    : m_file(std::move(file)), m_lockWait(lockWait)
{
    if (m_file.empty())
        return;
    m_target = std::make_shared<RecordTarget>();
    m_target->file = m_file;
    m_target->rotation = {OlderFile(), kRotateSize};
    m_target->lockWait = m_lockWait;
    m_writer = &CRecordWriter::Process();
}

// Its lines still queued keep what the writer needs of it.
CRecordLog::~CRecordLog() = default;

std::filesystem::path CRecordLog::DefaultFile()
{
    const std::filesystem::path folder =
        Orbo::Platform::UserStateFolder("Korvel", "Fennik 5", "fennik5");
    // An empty folder stays empty; joined, it would name a file in the current directory.
    return folder.empty() ? folder : folder / "updates.log";
}

std::filesystem::path CRecordLog::OlderFile() const
{
    // The += below joins without a separator: updates.log becomes updates.log.1.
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
    if (!m_writer) {
        ReportOnce("no folder for it (neither XDG_STATE_HOME nor HOME is set)");
        return false;
    }
    // True means queued, not yet written.
    m_writer->Queue(m_target, line, sync == Sync::Durable);
    return true;
}

bool CRecordLog::Flush(std::chrono::milliseconds limit)
{
    return m_writer && m_writer->Settle(*m_target, limit);
}

Orbo::Platform::LogText CRecordLog::Read() const
{
    if (m_file.empty())
        return {};
    return Orbo::Platform::ReadPrivateLog(m_file, {OlderFile(), kRotateSize}, m_lockWait);
}

void CRecordLog::ReportOnce(const std::string& what)
{
    if (m_reported)
        return;
    m_reported = true;
    std::fprintf(stderr, "fennik5: the record of updates cannot be written (%s); the update goes on\n",
                 what.c_str());
}
