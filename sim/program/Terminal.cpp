#include "sim/program/Terminal.h"

#include <unistd.h>

namespace SimProgram {

namespace {

constexpr int kBarWidth = 20;
constexpr std::size_t kTextWidth = 32;  // the display's longest text

// The updater's bytes go to a terminal: nothing in them may steer it.
std::string Printable(const std::string& text)
{
    std::string out;
    for (unsigned char c : text)
        out += c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '?';
    return out;
}

}  // namespace

std::string DisplayLine(bool plugged, Sim::Mode mode, const Sim::DisplayState& display)
{
    std::string line = !plugged ? "[unplugged]       "
                       : mode == Sim::Mode::UpdateMode ? "[update mode]     "
                                                        : "[operating system]";
    std::string text = Printable(display.text);
    text.resize(kTextWidth, ' ');
    line += " " + text + " [";
    const int percent = display.progress < 0 ? 0 : display.progress > 100 ? 100 : display.progress;
    const int filled = percent * kBarWidth / 100;
    line += std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] ";
    line += display.progress < 0 ? "   " : std::to_string(display.progress);
    if (display.progress >= 0)
        line += "%";
    return line;
}

CTerminal::CTerminal(std::FILE* out, std::size_t displays)
    : m_out(out), m_live(isatty(fileno(out)) == 1), m_displays(displays)
{
}

// Leaves the cursor at the start of the first live line, all of them blank.
void CTerminal::EraseLive()
{
    std::fprintf(m_out, "\r\033[K");
    for (std::size_t i = 1; i < m_liveLines; ++i)
        std::fprintf(m_out, "\033[A\033[K");
    m_liveLines = 0;
}

// The live lines appear once any display has something to show; the cursor
// stays at the end of the last one.
void CTerminal::DrawLive()
{
    bool any = false;
    for (const std::string& display : m_displays)
        any |= !display.empty();
    if (m_live && any) {
        for (std::size_t i = 0; i < m_displays.size(); ++i)
            std::fprintf(m_out, "%s%s", i ? "\n" : "", m_displays[i].c_str());
        m_liveLines = m_displays.size();
    }
    std::fflush(m_out);
}

void CTerminal::Line(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_live)
        EraseLive();
    std::fprintf(m_out, "%s\n", Printable(text).c_str());
    DrawLive();
}

void CTerminal::Show(std::size_t which, const std::string& displayLine)
{
    // A serial number of any bytes heads the line of one of several.
    const std::string line = Printable(displayLine);
    std::lock_guard<std::mutex> lock(m_lock);
    if (which >= m_displays.size() || line == m_displays[which])
        return;
    m_displays[which] = line;
    if (m_live) {
        EraseLive();
        DrawLive();
    } else {
        std::fprintf(m_out, "display: %s\n", line.c_str());
        std::fflush(m_out);
    }
}

void CTerminal::Finish()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_live && m_liveLines > 0)
        std::fprintf(m_out, "\n");
    std::fflush(m_out);
}

}  // namespace SimProgram
