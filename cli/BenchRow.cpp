/*
 * Turns the events of an instrument's run into row state and, depending on the style, into output.
 * The event methods first store what the table reads (text, percent, end mark), then hand Tell a
 * translated line and a JSON object for the same event. Begin clears the progress and end mark of
 * the run before, so one row can serve several runs.
 */
#include "cli/BenchRow.h"

#include <wx/translation.h>

#include "cli/JsonLine.h"
#include "cli/TerminalText.h"

CBenchRow::CBenchRow(Style style, wxString serial, std::FILE* out)
    : m_style(style), m_serial(std::move(serial)), m_out(out)
{
}

void CBenchRow::Line(const std::string& text)
{
    std::fprintf(m_out, "%s: %s\n", VisibleText(m_serial).c_str(), VisibleText(text).c_str());
    // Flushed at every event, since output to a pipe is otherwise held back until a buffer fills.
    std::fflush(m_out);
}

CJsonLine CBenchRow::Object(const char* event) const
{
    return CJsonLine().Add("event", event).Add("serial", m_serial.utf8_string());
}

void CBenchRow::Json(const CJsonLine& line)
{
    std::fprintf(m_out, "%s\n", line.Text().c_str());
    std::fflush(m_out);
}

// A null line silences only the Lines style; the JSON object is still written.
void CBenchRow::Tell(const std::string* line, const CJsonLine& json)
{
    if (m_style == Style::Lines && line)
        Line(*line);
    else if (m_style == Style::Json)
        Json(json);
}

void CBenchRow::Begin(const std::string& path, const wxString& mode)
{
    m_percent = -1;
    m_lastStep = -1;
    m_ended = false;
    m_text = CShownText("Connecting...");
    const std::string line =
        CShownText("at %s, running its %s", {wxString::FromUTF8(path), wxGetTranslation(mode)})
            .Translated()
            .utf8_string();
    Tell(&line, Object("instrument").Add("path", path).Add("mode", mode.utf8_string()));
}

// A person reads the text in their language; a script, in English.
void CBenchRow::Wait(const std::string& path, const CShownText& text)
{
    m_text = text;
    const std::string line = text.Translated().utf8_string();
    Tell(&line, Object("waiting").Add("path", path).Add("text", text.English().utf8_string()));
}

void CBenchRow::TextShown(const CShownText& text)
{
    m_text = text;
    const std::string line = text.Translated().utf8_string();
    Tell(&line, Object("status").Add("text", text.English().utf8_string()));
}

void CBenchRow::ProgressChanged(int percent)
{
    m_percent = percent;
    // Whole tens only: 40 to 49 all give step 4 and a single report of 40, while m_percent keeps
    // the exact value. As m_lastStep starts at -1, a first 0 is reported too.
    const int step = percent / 10;
    if (step == m_lastStep)
        return;
    m_lastStep = step;
    const std::string line =
        CShownText("Progress: %s%%", {NumberText(step * 10)}).Translated().utf8_string();
    Tell(&line, Object("progress").Add("percent", step * 10LL));
}

void CBenchRow::End(ExitCode code, const CShownText& text)
{
    // A pipe has had the text already when the engine showed it last.
    const bool repeated = text == m_text;
    // Replaced only after the comparison, which needs the text shown last. With JSON the outcome
    // is written even for a repeated text, as it also carries the code.
    m_text = text;
    m_ended = true;
    const std::string line = text.Translated().utf8_string();
    Tell(repeated ? nullptr : &line, Object("outcome")
                                         .Add("code", static_cast<long long>(code))
                                         .Add("result", ExitCodeName(code))
                                         .Add("text", text.English().utf8_string()));
}
