#pragma once

// The program's output: log lines scrolling above the live lines that show
// the instruments' displays (text and a progress bar), one line each. On a
// terminal the live lines are redrawn in place; elsewhere each change is a
// line of its own. Safe from any thread.

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

#include "sim/instrument/InstrumentRecord.h"
#include "sim/instrument/InstrumentSettings.h"

namespace SimProgram {

// "[update mode] Receiving...        [##########----------]  50%"
std::string DisplayLine(bool plugged, Sim::Mode mode, const Sim::DisplayState& display);

class CTerminal {
public:
    // `displays`: how many display lines it shows, one under the other.
    explicit CTerminal(std::FILE* out, std::size_t displays = 1);

    void Line(const std::string& text);
    // Shows display line `which` when it changed.
    void Show(std::size_t which, const std::string& displayLine);
    // Leaves the live lines behind as finished lines.
    void Finish();

private:
    void EraseLive();
    void DrawLive();

    std::mutex m_lock;
    std::FILE* m_out;
    const bool m_live;
    std::vector<std::string> m_displays;
    std::size_t m_liveLines = 0;  // drawn on the terminal below the log
};

}  // namespace SimProgram
