/*
 * Turns the engine's events into output in one of five styles, fixed at construction. The observer
 * overrides remember the last text and percent, then redraw a line, print one or write JSON, as
 * the style asks. The terminal line is left open without a newline, so the methods that print a
 * line below it call EndLine first. Each write is flushed, so a reader at the other end of a pipe
 * gets an event when it happens.
 */
#include "cli/ConsoleProgress.h"

#include <wx/translation.h>

#include "cli/ConsoleOutput.h"
#include "cli/JsonLine.h"
#include "cli/TerminalText.h"

namespace {

constexpr int kBarWidth = 24;

std::string Utf8(const wxString& text)
{
    return text.utf8_string();
}

}  // namespace

CConsoleProgress::Style CConsoleProgress::StyleFor(bool json, bool quiet)
{
    if (json)
        return quiet ? Style::QuietJson : Style::Json;
    if (quiet)
        return Style::Quiet;
    // Standard output itself is tested, not the stream later given to the constructor.
    return IsConsole(stdout) ? Style::Terminal : Style::Plain;
}

CConsoleProgress::CConsoleProgress(Style style, std::FILE* out, std::FILE* err)
    : m_style(style), m_out(out), m_err(err)
{
}

void CConsoleProgress::Json(const std::string& line)
{
    std::fprintf(m_out, "%s\n", line.c_str());
    std::fflush(m_out);
}

void CConsoleProgress::Redraw()
{
    const auto elapsed = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::steady_clock::now() - m_start)
                             .count();
    std::string line = VisibleText(m_lastText.Translated());
    if (m_percent >= 0) {
        // The division rounds down: 50 gives 12 of the 24 marks and 99 gives 23, so the bar is
        // full only at 100. The percent must not exceed 100, because the dashes are counted as
        // what is left of the width.
        const int filled = m_percent * kBarWidth / 100;
        line += " [" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " +
                std::to_string(m_percent) + "%";
    }
    char clock[32];
    // Minutes do not roll over into hours: 3725 seconds show as 62:05.
    std::snprintf(clock, sizeof clock, " %02lld:%02lld", static_cast<long long>(elapsed / 60),
                  static_cast<long long>(elapsed % 60));
    line += clock;
    // A carriage return, and spaces over what is left of a longer line
    // before: no escape sequences, which not every console knows.
    const std::size_t length = line.size();
    if (length < m_lineLength)
        line.append(m_lineLength - length, ' ');
    // The length before padding is kept. After a line of 40 bytes, one of 30 gets 10 spaces, and
    // the next is compared with 30.
    m_lineLength = length;
    std::fprintf(m_out, "\r%s", line.c_str());
    std::fflush(m_out);
    m_lineOpen = true;
}

void CConsoleProgress::EndLine()
{
    if (m_lineOpen) {
        std::fprintf(m_out, "\n");
        std::fflush(m_out);
        m_lineOpen = false;
        m_lineLength = 0;
    }
}

void CConsoleProgress::Tick()
{
    // Without an open line nothing is drawn, so a tick before the first report or after EndLine
    // leaves the output alone.
    if (m_style == Style::Terminal && m_lineOpen)
        Redraw();
}

// A person reads the texts in their language; a script, in English.
void CConsoleProgress::Status(const CShownText& text)
{
    // Kept in the silent styles too, since Outcome compares its text with it.
    m_lastText = text;
    switch (m_style) {
    case Style::Terminal:
        Redraw();
        break;
    case Style::Plain:
        std::fprintf(m_out, "%s\n", VisibleText(text.Translated()).c_str());
        std::fflush(m_out);
        break;
    case Style::Json:
        Json(CJsonLine().Add("event", "status").Add("text", Utf8(text.English())).Text());
        break;
    case Style::Quiet:
    case Style::QuietJson:
        break;
    }
}

void CConsoleProgress::ProgressChanged(int percent)
{
    m_percent = percent;
    // Steps are tens: 37 gives step 3, 38 and 39 stay silent in the line styles, and 40 reports
    // again. The start value of -1 lets 0 % be reported.
    const int step = percent / 10;
    const bool newStep = step != m_lastStep;
    m_lastStep = step;
    switch (m_style) {
    case Style::Terminal:
        Redraw();
        break;
    case Style::Plain:
        if (newStep) {
            std::fprintf(m_out, "%s\n",
                         CShownText("Progress: %s%%", {NumberText(step * 10)})
                             .Translated()
                             .utf8_string()
                             .c_str());
            std::fflush(m_out);
        }
        break;
    case Style::Json:
        if (newStep)
            Json(CJsonLine().Add("event", "progress").Add("percent", step * 10LL).Text());
        break;
    case Style::Quiet:
    case Style::QuietJson:
        break;
    }
}

void CConsoleProgress::TextShown(const CShownText& text)
{
    Status(text);
}

void CConsoleProgress::ReadyChanged(bool ready)
{
    // Only readiness is passed on, and once for each report of it; a callback that must act once
    // has to see to that itself.
    if (ready && m_onReady)
        m_onReady();
}

void CConsoleProgress::Instrument(const std::string& path, const wxString& product,
                                  const wxString& serial, const wxString& mode)
{
    switch (m_style) {
    case Style::Terminal:
    case Style::Plain:
        EndLine();
        std::fprintf(m_out, "%s\n",
                     VisibleText(CShownText("%s at %s, serial number %s, running its %s",
                                            {product, wxString::FromUTF8(path), serial,
                                             wxGetTranslation(mode)})
                                     .Translated())
                         .c_str());
        std::fflush(m_out);
        break;
    case Style::Json:
        Json(CJsonLine()
                 .Add("event", "instrument")
                 .Add("path", path)
                 .Add("product", Utf8(product))
                 .Add("serial", Utf8(serial))
                 .Add("mode", Utf8(mode))
                 .Text());
        break;
    case Style::Quiet:
    case Style::QuietJson:
        break;
    }
}

void CConsoleProgress::Note(const CShownText& text)
{
    switch (m_style) {
    // The other styles, the quiet ones included, write the note to the error stream, so QuietJson
    // keeps its output stream pure JSON.
    case Style::Json:
        Json(CJsonLine().Add("event", "note").Add("text", Utf8(text.English())).Text());
        break;
    default:
        EndLine();
        std::fprintf(m_err, "%s\n", VisibleLines(text.Translated()).c_str());
        std::fflush(m_err);
        break;
    }
}

void CConsoleProgress::Outcome(ExitCode code, const CShownText& text)
{
    const int number = static_cast<int>(code);
    // For QuietJson this is the one event written.
    if (m_style == Style::Json || m_style == Style::QuietJson) {
        Json(CJsonLine()
                 .Add("event", "outcome")
                 .Add("code", static_cast<long long>(number))
                 .Add("result", ExitCodeName(code))
                 .Add("text", Utf8(text.English()))
                 .Text());
        return;
    }
    EndLine();
    // A success is the engine's last status text, which is out already.
    if (code == ExitCode::Ok && text == m_lastText && m_style != Style::Quiet)
        return;
    // Quiet gets here even when the text equals the last status, because it never printed that
    // status. A success goes to the output stream, any other code to the error stream.
    std::FILE* to = code == ExitCode::Ok ? m_out : m_err;
    std::fprintf(to, "%s\n", VisibleLines(text.Translated()).c_str());
    std::fflush(to);
}
