/*
 * Turns the bench's events into output. An event finds its row by key, in a map that holds the
 * rows and a list that keeps their order of arrival; both must change together. The live table is
 * drawn only by Tick, which reads the rows back and so has to be called repeatedly. A note on
 * standard error closes the table, and so does the summary, which comes last.
 */
#include "cli/BenchView.h"

#include <algorithm>

#include "cli/ConsoleOutput.h"
#include "cli/JsonLine.h"
#include "cli/TerminalText.h"

namespace {

CBenchRow::Style StyleFor(bool json, bool quiet, std::FILE* out)
{
    // Quiet wins over JSON here: with both, the rows are silent, while m_json still makes warnings
    // and the summary JSON.
    if (quiet)
        return CBenchRow::Style::Silent;
    if (json)
        return CBenchRow::Style::Json;
    return IsConsole(out) ? CBenchRow::Style::Table : CBenchRow::Style::Lines;
}

std::optional<long long> Known(int value)
{
    // 0xFFFF marks a value that is not known: 65535 gives an empty optional, while 0 passes as a
    // real value.
    return value == 0xFFFF ? std::nullopt : std::optional<long long>(value);
}

}  // namespace

CBenchView::CBenchView(bool json, bool quiet, std::FILE* out, std::FILE* err)
    : m_json(json), m_style(StyleFor(json, quiet, out)), m_out(out), m_err(err), m_table(out)
{
}

CBenchView::~CBenchView() = default;

CBenchView::Shown& CBenchView::Place(const wxString& key, const wxString& name)
{
    Shown& shown = m_rows[key];
    // Indexing has just added an empty entry if the key is new. A key that comes back keeps its
    // row, its first name and its place in the order.
    if (!shown.row) {
        shown.row = std::make_unique<CBenchRow>(m_style, name, m_out);
        m_order.push_back(key);
    }
    return shown;
}

// The view owns the returned row; the pointer holds until Dropped erases the key or the view is
// destroyed.
IUpdateObserver* CBenchView::Taken(const wxString& key, const wxString& name, const std::string& path,
                                   const wxString& mode)
{
    Shown& shown = Place(key, name);
    shown.begin = std::chrono::steady_clock::now();
    shown.seconds = 0;
    // A key taken again after its end is drawn live once more, and its next end is printed as a
    // new row.
    shown.printed = false;
    shown.row->Begin(path, mode);
    return shown.row.get();
}

void CBenchView::Waiting(const wxString& key, const wxString& name, const std::string& path,
                         const CShownText& text)
{
    Shown& shown = Place(key, name);
    shown.begin = std::chrono::steady_clock::now();
    shown.row->Wait(path, text);
}

void CBenchView::Dropped(const wxString& key)
{
    m_rows.erase(key);
    m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
}

void CBenchView::Ended(const wxString& key, const BenchOutcome& outcome)
{
    const auto it = m_rows.find(key);
    if (it == m_rows.end())
        return;
    it->second.seconds = outcome.seconds;
    it->second.row->End(outcome.code, outcome.text);
}

void CBenchView::Warn(const CShownText& text)
{
    if (m_json) {
        // English whatever the user's language, so that a script can match it.
        std::fprintf(
            m_out, "%s\n",
            CJsonLine().Add("event", "note").Add("text", text.English().utf8_string()).Text().c_str());
        std::fflush(m_out);
        return;
    }
    // Below the table as it stands: the next drawing starts under the note.
    std::fflush(m_out);
    std::fprintf(m_err, "%s\n", VisibleLines(text.Translated()).c_str());
    std::fflush(m_err);
    m_table.Close();
}

void CBenchView::Note(const CShownText& text)
{
    // Buffered rows go out first, so that the note lands below them where both streams share a
    // terminal.
    std::fflush(m_out);
    std::fprintf(m_err, "%s\n", VisibleLines(text.Translated()).c_str());
    std::fflush(m_err);
    m_table.Close();
}

void CBenchView::Tick()
{
    if (m_style != CBenchRow::Style::Table || m_order.empty())
        return;
    std::vector<wxString> serials;
    std::vector<CBenchTable::Row> ended;
    std::vector<CBenchTable::Row> live;
    const auto now = std::chrono::steady_clock::now();
    for (const wxString& key : m_order) {
        Shown& shown = m_rows[key];
        // Rows already printed count for the width too, so that later ones line up with them.
        serials.push_back(shown.row->Serial());
        if (shown.printed)
            continue;
        CBenchTable::Row row;
        row.serial = shown.row->Serial();
        row.text = shown.row->Text().Translated();
        row.percent = shown.row->Percent();
        row.seconds = shown.row->HasEnded()
                          ? shown.seconds
                          : static_cast<int>(std::chrono::duration<double>(now - shown.begin).count());
        if (shown.row->HasEnded()) {
            // Each end is handed to the table once; later ticks skip the row.
            shown.printed = true;
            ended.push_back(row);
        } else {
            live.push_back(row);
        }
    }
    const int columns = ConsoleColumns(m_out);
    // One column stays free, as in Draw: 80 columns give 79.
    m_table.Draw(ended, live, CBenchTable::SerialWidth(serials, columns > 0 ? columns - 1 : 0));
}

void CBenchView::Summary(const std::vector<BenchOutcome>& outcomes, ExitCode code)
{
    // Rows that ended since the last tick are still to be printed above the live area.
    Tick();
    m_table.Close();
    if (m_json) {
        std::string list;
        for (const BenchOutcome& o : outcomes) {
            list += list.empty() ? "" : ",";
            list += CJsonLine()
                        .Add("serial", o.serial.utf8_string())
                        .Add("result", ExitCodeName(o.code))
                        .Add("code", static_cast<long long>(o.code))
                        .AddRaw("up_to_date", o.upToDate ? "true" : "false")
                        .Add("os_before", Known(o.beforeVersion))
                        .Add("os_before_build", Known(o.beforeBuild))
                        .Add("os_after", Known(o.afterVersion))
                        .Add("os_after_build", Known(o.afterBuild))
                        .Add("seconds", static_cast<long long>(o.seconds))
                        .Add("text", o.text.English().utf8_string())
                        .Text();
        }
        // The list is JSON already, so it goes in raw; no outcomes give an empty array.
        std::fprintf(m_out, "%s\n",
                     CJsonLine()
                         .Add("event", "summary")
                         .Add("code", static_cast<long long>(code))
                         .Add("result", ExitCodeName(code))
                         .AddRaw("instruments", "[" + list + "]")
                         .Text()
                         .c_str());
    } else if (!outcomes.empty()) {
        // 0 leaves lines uncut and unwrapped in a pipe or file.
        const int columns = IsConsole(m_out) ? ConsoleColumns(m_out) - 1 : 0;
        std::fprintf(m_out, "%s%s", m_style == CBenchRow::Style::Silent ? "" : "\n",
                     CBenchTable::Summary(outcomes, columns).c_str());
    }
    std::fflush(m_out);
}
