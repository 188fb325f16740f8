#include "cli/BenchRow.h"

#include "cli/JsonLine.h"

CBenchRow::CBenchRow(Style style, wxString serial, std::FILE* out)
    : m_style(style), m_serial(std::move(serial)), m_out(out)
{
}

bool CBenchRow::TakeChanged()
{
    const bool changed = m_changed;
    m_changed = false;
    return changed;
}

void CBenchRow::Line(const std::string& text)
{
    std::fprintf(m_out, "%s: %s\n", m_serial.utf8_string().c_str(), text.c_str());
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

void CBenchRow::Begin(const std::string& path, const wxString& mode)
{
    m_percent = -1;
    m_lastStep = -1;
    m_text = "Connecting...";
    m_changed = true;
    switch (m_style) {
    case Style::Table:
        break;
    case Style::Lines:
        Line("at " + path + ", running its " + mode.utf8_string());
        break;
    case Style::Json:
        Json(Object("instrument").Add("path", path).Add("mode", mode.utf8_string()));
        break;
    }
}

void CBenchRow::TextShown(const wxString& text)
{
    m_text = text;
    m_changed = true;
    switch (m_style) {
    case Style::Table:
        break;
    case Style::Lines:
        Line(text.utf8_string());
        break;
    case Style::Json:
        Json(Object("status").Add("text", text.utf8_string()));
        break;
    }
}

void CBenchRow::ProgressChanged(int percent)
{
    m_percent = percent;
    m_changed = true;
    const int step = percent / 10;
    if (step == m_lastStep)
        return;
    m_lastStep = step;
    switch (m_style) {
    case Style::Table:
        break;
    case Style::Lines:
        Line("Progress: " + std::to_string(step * 10) + "%");
        break;
    case Style::Json:
        Json(Object("progress").Add("percent", step * 10LL));
        break;
    }
}

void CBenchRow::End(ExitCode code, const wxString& text)
{
    const bool repeated = text == m_text;
    m_text = text;
    m_changed = true;
    switch (m_style) {
    case Style::Table:
        break;
    case Style::Lines:
        if (!repeated)
            Line(text.utf8_string());
        break;
    case Style::Json:
        Json(Object("outcome").Add("code", static_cast<long long>(code)).Add("result", ExitCodeName(code)).Add("text", text.utf8_string()));
        break;
    }
}
