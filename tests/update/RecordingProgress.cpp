/*
 * Turns the engine's events into plain values and strings that a test can compare once the run is
 * over. Handlers for what the window shows overwrite a field and append a line to log, so the
 * fields hold the latest state while log keeps the order. Starts and ends of runs go to runs
 * instead, so Saw and SawInOrder, which search log, do not find them.
 */
#include "RecordingProgress.h"

#include <algorithm>

#include "update/UpdateEngine.h"

namespace EngineTest {

void RecordingProgress::ContainerAccepted(int versionNumber, int build)
{
    version = CUpdateEngine::FormatVersion(versionNumber, build).English();
    log.push_back("version: " + version.ToStdString());
}

void RecordingProgress::InstrumentIdentified(const InstrumentIdentity& instrument)
{
    identity = instrument;
    instrumentInfo = instrument.summary;
    log.push_back("info: " + instrument.summary.ToStdString());
}

void RecordingProgress::ReadyChanged(bool ready)
{
    buttonEnabled = ready;
    log.push_back(ready ? "button: on" : "button: off");
}

void RecordingProgress::TextShown(const CShownText& text)
{
    status = text.English();
    log.push_back("text: " + status.ToStdString());
}

void RecordingProgress::ProgressChanged(int percent)
{
    percents.push_back(percent);
    log.push_back("progress: " + std::to_string(percent));
}

void RecordingProgress::RunStarted(int versionNumber, int build)
{
    runs.push_back("started " + std::to_string(versionNumber) + " " + std::to_string(build));
}

void RecordingProgress::RunEnded(UpdateOutcome outcome, const CShownText& text)
{
    // Once a run has ended Verified this stays true, whatever outcome a later run reports.
    verified = verified || outcome == UpdateOutcome::Verified;
    runs.push_back("ended " + std::to_string(static_cast<int>(outcome)) + " " + text.English().utf8_string());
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
        // Steps past the match, so an entry listed twice needs two occurrences in the log.
        ++at;
    }
    return true;
}

}  // namespace EngineTest
