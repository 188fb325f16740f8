#pragma once

// What Ctrl-C and a request to terminate do to a command that updates, the
// same for one instrument and for a bench: while an update is being written
// a first Ctrl-C only warns (stopping leaves the instrument in its update
// mode); a second within 5 seconds, a request to terminate, or any stop
// while nothing is being written stops at once. And the texts that say so.

#include <chrono>
#include <optional>
#include <vector>

#include <wx/string.h>

#include "cli/StopSignalState.h"
#include "update/ShownText.h"

class CStopPolicy {
public:
    enum class Action { Warn, Stop };

    // What the stop signal of kind does now; writing: an update is being
    // written.
    Action OnSignal(StopKind kind, bool writing);

    // The outcome of an update stopped while it was being written.
    static CShownText StoppedText();
    // The outcome of one stopped before it wrote anything.
    static CShownText StoppedEarlyText();
    // The warning of a first Ctrl-C: one instrument, or the serial numbers
    // of those being written.
    static CShownText WarningText();
    static CShownText WarningText(const std::vector<wxString>& serials);

private:
    std::optional<std::chrono::steady_clock::time_point> m_firstStop;
};
