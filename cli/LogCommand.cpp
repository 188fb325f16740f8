#include "cli/LogCommand.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "update/RecordLog.h"
#include "update/UpdateRecord.h"

ExitCode PrintRecord(const std::string& serial)
{
    const CRecordLog log(CRecordLog::DefaultFile());
    if (log.File().empty()) {
        std::fprintf(stderr, "There is no record: neither XDG_STATE_HOME nor HOME is set.\n");
        return ExitCode::Ok;
    }
    bool any = false;
    for (const auto& file : {log.OlderFile(), log.File()}) {
        std::ifstream in(file, std::ios::binary);
        if (!in)
            continue;
        any = true;
        if (serial.empty()) {
            std::cout << in.rdbuf();
            continue;
        }
        // One instrument's lines: each names its serial number.
        const std::string field = " " + CUpdateRecord::SerialField(wxString::FromUTF8(serial)) + " ";
        for (std::string line; std::getline(in, line);)
            if (line.find(field) != std::string::npos)
                std::cout << line << '\n';
    }
    std::cout.flush();
    if (!any)
        std::fprintf(stderr, "No update has been recorded yet (%s).\n", log.File().string().c_str());
    return ExitCode::Ok;
}
