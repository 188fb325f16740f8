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

CTerminal::CTerminal(std::FILE* out) : m_out(out), m_live(isatty(fileno(out)) == 1) {}

void CTerminal::DrawLive()
{
    if (m_live && !m_display.empty())
        std::fprintf(m_out, "%s", m_display.c_str());
    std::fflush(m_out);
}

void CTerminal::Line(const std::string& text)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_live)
        std::fprintf(m_out, "\r\033[K");
    std::fprintf(m_out, "%s\n", Printable(text).c_str());
    DrawLive();
}

void CTerminal::Show(const std::string& displayLine)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (displayLine == m_display)
        return;
    m_display = displayLine;
    if (m_live) {
        std::fprintf(m_out, "\r\033[K");
        DrawLive();
    } else {
        std::fprintf(m_out, "display: %s\n", m_display.c_str());
        std::fflush(m_out);
    }
}

void CTerminal::Finish()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_live && !m_display.empty())
        std::fprintf(m_out, "\n");
    std::fflush(m_out);
}

}  // namespace SimProgram
