#pragma once

// The engine's progress reports recorded instead of shown, for tests that
// run the engine without its window.

#include <string>
#include <vector>

#include <wx/string.h>

#include "update/Progress.h"

namespace EngineTest {

// Every report, in order, as "<what>: <value>".
class RecordingProgress : public IProgress {
public:
    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetVersionText(const wxString& text) override;
    void EnableUpdateButton(bool enable) override;
    void SetInstrumentInfo(const wxString& text) override;

    // The status line as the window would show it.
    wxString status;
    wxString version;
    wxString instrumentInfo;
    bool buttonEnabled = false;
    std::vector<int> percents;
    std::vector<std::string> log;

    bool Saw(const std::string& entry) const;
    // Whether the entries appear in this order (others may come between).
    bool SawInOrder(const std::vector<std::string>& entries) const;
};

}  // namespace EngineTest
