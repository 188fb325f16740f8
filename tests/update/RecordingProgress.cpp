#include "RecordingProgress.h"

#include <algorithm>

namespace EngineTest {

void RecordingProgress::SetProgress(int percent)
{
    percents.push_back(percent);
    log.push_back("progress: " + std::to_string(percent));
}

void RecordingProgress::ShowMessage(const wxString& text)
{
    status = text;
    log.push_back("message: " + text.ToStdString());
}

void RecordingProgress::SetStatus(const wxString& text)
{
    status = text;
    log.push_back("status: " + text.ToStdString());
}

void RecordingProgress::SetVersionText(const wxString& text)
{
    version = text;
    log.push_back("version: " + text.ToStdString());
}

void RecordingProgress::EnableUpdateButton(bool enable)
{
    buttonEnabled = enable;
    log.push_back(enable ? "button: on" : "button: off");
}

void RecordingProgress::SetInstrumentInfo(const wxString& text)
{
    instrumentInfo = text;
    log.push_back("info: " + text.ToStdString());
}

bool RecordingProgress::Saw(const std::string& entry) const
{
    return std::find(log.begin(), log.end(), entry) != log.end();
}

bool RecordingProgress::SawInOrder(const std::vector<std::string>& entries) const
{
    auto at = log.begin();
    for (const std::string& entry : entries) {
        at = std::find(at, log.end(), entry);
        if (at == log.end())
            return false;
        ++at;
    }
    return true;
}

}  // namespace EngineTest
