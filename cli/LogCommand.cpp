/*
 * Prints the stored update record to standard output, whole or filtered down to the lines that
 * carry one serial number. Everything said about the record goes to standard error, so piped
 * output holds record lines only.
 */
#include "cli/LogCommand.h"

#include <cstdio>
#include <iostream>
#include <string_view>

#include "update/RecordLog.h"
#include "update/UpdateRecord.h"

ExitCode PrintRecord(const std::string& serial)
{
    const CRecordLog log(CRecordLog::DefaultFile());
    if (log.File().empty()) {
        std::fprintf(stderr, "There is no record: neither XDG_STATE_HOME nor HOME is set.\n");
        return ExitCode::Ok;
    }
    // Both files under the writers' lock: a rotation between them would
    // skip one.
    const Orbo::Platform::LogText record = log.Read();
    if (!record.problem.empty())
        std::fprintf(stderr, "The record of updates cannot be read whole (%s).\n",
                     record.problem.c_str());
    if (serial.empty()) {
        std::cout << record.text;
    } else {
        // One instrument's lines: each names its serial number.
        std::string field = " ";
        // The spaces on both sides make the match exact: a field for serial 12 is not found inside
        // one for serial 123.
        field += CUpdateRecord::SerialField(wxString::FromUTF8(serial));
        field += ' ';
        std::string_view rest = record.text;
        while (!rest.empty()) {
            const std::size_t end = rest.find('\n');
            const std::string_view line = rest.substr(0, end);
            if (line.find(field) != std::string_view::npos)
                std::cout << line << '\n';
            // A last line without a newline gives npos; it is still printed, then the whole rest
            // is removed so that the loop ends.
            rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
        }
    }
    std::cout.flush();
    if (!record.found && record.problem.empty())
        std::fprintf(stderr, "No update has been recorded yet (%s).\n", log.File().string().c_str());
    return record.problem.empty() ? ExitCode::Ok : ExitCode::Failed;
}
