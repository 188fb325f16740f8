#pragma once

// The program's output: log lines scrolling above one live line that shows
// the instrument's display (its text and a progress bar). On a terminal the
// live line is redrawn in place; elsewhere each change is a line of its
// own. Safe from any thread.

#include <cstdio>
#include <mutex>
#include <string>

#include "sim/instrument/InstrumentRecord.h"
#include "sim/instrument/InstrumentSettings.h"

namespace SimProgram {

// "[update mode] Receiving...        [##########----------]  50%"
std::string DisplayLine(bool plugged, Sim::Mode mode, const Sim::DisplayState& display);

class CTerminal {
public:
    explicit CTerminal(std::FILE* out);

    void Line(const std::string& text);
    // Shows the display line when it changed.
    void Show(const std::string& displayLine);
    // Leaves the live line behind as a finished line.
    void Finish();

private:
    void DrawLive();

    std::mutex m_lock;
    std::FILE* m_out;
    const bool m_live;
    std::string m_display;
};

}  // namespace SimProgram
