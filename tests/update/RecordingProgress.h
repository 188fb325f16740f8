#pragma once

// The engine's events recorded instead of shown, for tests that run the
// engine without its window.

#include <string>
#include <vector>

#include <wx/string.h>

#include "update/UpdateObserver.h"

namespace EngineTest {

// Every event, in order, as "<what>: <value>".
class RecordingProgress : public IUpdateObserver {
public:
    void ContainerAccepted(int version, int build) override;
    void InstrumentIdentified(const InstrumentIdentity& instrument) override;
    void ReadyChanged(bool ready) override;
    void TextShown(const CShownText& text) override;
    void DetailNoted(const wxString& detail) override { details.push_back(detail.utf8_string()); }
    void ProgressChanged(int percent) override;
    void RunStarted(int version, int build) override;
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override;

    // The status line as the window would show it.
    wxString status;
    wxString version;
    wxString instrumentInfo;
    InstrumentIdentity identity;
    bool buttonEnabled = false;
    bool verified = false;
    std::vector<int> percents;
    std::vector<std::string> log;
    // What lay behind a text, apart from the log.
    std::vector<std::string> details;
    // "started 124 994", "ended <outcome number> <text>".
    std::vector<std::string> runs;

    bool Saw(const std::string& entry) const;
    // Whether the entries appear in this order (others may come between).
    bool SawInOrder(const std::vector<std::string>& entries) const;
};

}  // namespace EngineTest
