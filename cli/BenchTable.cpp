#include "cli/BenchTable.h"

#include <algorithm>

#include <wx/translation.h>

#include "cli/ConsoleOutput.h"
#include "cli/ExitCode.h"
#include "cli/TerminalText.h"
#include "update/ShownText.h"
#include "update/TextWrap.h"

namespace {

constexpr int kMinSerialWidth = 6;
constexpr int kBarWidth = 20;
constexpr int kDefaultColumns = 80;
constexpr int kMinTextWidth = 10;
constexpr int kWrapIndent = 4;
constexpr const char* kEllipsis = "\xE2\x80\xA6";

// The longest beginning of UTF-8 text that takes at most count columns.
std::string Head(const std::string& utf8, int count)
{
    std::size_t end = 0;
    int taken = 0;
    while (end < utf8.size()) {
        std::size_t next = end + 1;
        while (next < utf8.size() && (static_cast<unsigned char>(utf8[next]) & 0xC0) == 0x80)
            ++next;
        taken += TerminalColumns(std::string_view(utf8).substr(end, next - end));
        if (taken > count)
            break;
        end = next;
    }
    return utf8.substr(0, end);
}

std::string Seconds(int seconds)
{
    char text[24];
    std::snprintf(text, sizeof text, "%4ds", seconds);
    return text;
}

// Text in lines of at most width columns, broken where a line may break.
std::vector<std::string> Wrap(const std::string& utf8, int width)
{
    return WrapText(utf8, width, [](std::string_view line) { return TerminalColumns(line); });
}

}  // namespace

CBenchTable::CBenchTable(std::FILE* out) : m_out(out) {}

std::string CBenchTable::Column(const std::string& utf8, int width)
{
    const int count = TerminalColumns(utf8);
    if (count > width)
        return width <= 0 ? std::string() : Head(utf8, width - 1) + kEllipsis;
    return utf8 + std::string(static_cast<std::size_t>(width - count), ' ');
}

std::string CBenchTable::Fit(const std::string& utf8, int columns)
{
    return columns <= 0 ? utf8 : Head(utf8, columns);
}

int CBenchTable::SerialWidth(const std::vector<wxString>& serials, int columns)
{
    int width = kMinSerialWidth;
    for (const wxString& serial : serials)
        width = std::max(width, TerminalColumns(VisibleText(serial)));
    // Only a serial number wider than the terminal is cut; the rest of a
    // row that then finds no room is cut at the terminal's width.
    if (columns > 0)
        width = std::min(width, std::max(kMinSerialWidth, columns));
    return width;
}

std::string CBenchTable::FormatRow(const Row& row, int serialWidth, int columns)
{
    std::string bar;
    if (row.percent >= 0) {
        const int shown = std::min(row.percent, 100);
        const int filled = shown * kBarWidth / 100;
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", shown);
        bar.reserve(kBarWidth + 7);
        bar += '[';
        bar.append(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kBarWidth - filled), '-');
        bar += "] ";
        bar += percent;
    } else {
        bar = std::string(kBarWidth + 7, ' ');
    }
    // The text takes what the fixed columns leave of the width.
    const int fixed = serialWidth + 1 + 1 + kBarWidth + 7 + 1 + 5;
    const int textWidth = std::max(kMinTextWidth, (columns > 0 ? columns : kDefaultColumns) - fixed);
    const std::string line = Column(VisibleText(row.serial), serialWidth) + " " +
                             Column(VisibleText(row.text), textWidth) + " " + bar + " " +
                             Seconds(row.seconds);
    return Fit(line, columns);
}

void CBenchTable::Draw(const std::vector<Row>& ended, const std::vector<Row>& live, int serialWidth)
{
    const int columns = ConsoleColumns(m_out);
    const int width = columns > 0 ? columns - 1 : 0;
    // The live area fits the screen, with a line to spare for the cursor.
    const int screenRows = ConsoleRows(m_out);
    std::size_t room = live.size();
    if (screenRows > 1)
        room = std::min(room, static_cast<std::size_t>(screenRows - 1));
    std::string out;
    if (m_drawn > 0)
        out += "\x1b[" + std::to_string(m_drawn) + "A";
    out += "\r";
    for (const Row& row : ended)
        out += "\x1b[2K" + FormatRow(row, serialWidth, width) + "\n";
    const bool cut = room < live.size();
    const std::size_t shown = cut ? (room > 0 ? room - 1 : 0) : live.size();
    for (std::size_t i = 0; i < shown; ++i)
        out += "\x1b[2K" + FormatRow(live[i], serialWidth, width) + "\n";
    if (cut) {
        const std::size_t more = live.size() - shown;
        const std::string rest =
            // TRANSLATORS: the first %s is an ellipsis (…); the second counts
            // the updates running below the screen's last line.
            ShownPlural("%s and %s more running", "%s and %s more running", more,
                        {wxString::FromUTF8(kEllipsis), NumberText(static_cast<long long>(more))})
                .Translated()
                .utf8_string();
        out += "\x1b[2K" + Fit(rest, width) + "\n";
    }
    // What the area held below its new end, when it shrank.
    out += "\x1b[J";
    m_drawn = shown + (cut ? 1 : 0);
    std::fputs(out.c_str(), m_out);
    std::fflush(m_out);
}

void CBenchTable::Close()
{
    m_drawn = 0;
}

std::string CBenchTable::Summary(const std::vector<Outcome>& outcomes, int columns)
{
    const auto translated = [](const char* english) { return wxString(wxGetTranslation(english)).utf8_string(); };
    const auto version = [](const CShownText& text) {
        return text.IsEmpty() ? std::string("-") : text.Translated().utf8_string();
    };
    // TRANSLATORS: the headings of the bench's summary table, over the
    // serial numbers, the results (exit code names, never translated), the
    // OS versions before and after, the seconds taken and the texts. Short,
    // in capitals where the language has them.
    const std::string headings[] = {translated(wxTRANSLATE("SERIAL")), translated(wxTRANSLATE("RESULT")),
                                    translated(wxTRANSLATE("BEFORE")), translated(wxTRANSLATE("AFTER")),
                                    translated(wxTRANSLATE("TIME")), translated(wxTRANSLATE("TEXT"))};
    // Each column as wide as its heading and its widest cell.
    std::vector<wxString> serials;
    int versionWidth = std::max({14, TerminalColumns(headings[2]), TerminalColumns(headings[3])});
    for (const Outcome& o : outcomes) {
        serials.push_back(o.serial);
        versionWidth = std::max({versionWidth, TerminalColumns(version(o.before)), TerminalColumns(version(o.after))});
    }
    int serialWidth = std::max(SerialWidth(serials, columns), TerminalColumns(headings[0]));
    if (columns > 0)
        serialWidth = std::min(serialWidth, columns);
    const int resultWidth = std::max(13, TerminalColumns(headings[1]));
    const int timeWidth = std::max(6, TerminalColumns(headings[4]));
    const auto head = [&](const std::string& serial, const std::string& result, const std::string& before,
                          const std::string& after, const std::string& seconds) {
        return Column(serial, serialWidth) + " " + Column(result, resultWidth) + " " +
               Column(before, versionWidth) + " " + Column(after, versionWidth) + " " +
               Column(seconds, timeWidth) + " ";
    };
    // The heading is cut, not wrapped: a TEXT that finds no room heads nothing.
    std::string out =
        Fit(head(headings[0], headings[1], headings[2], headings[3], headings[4]) + headings[5], columns) + "\n";
    const std::string indent(kWrapIndent, ' ');
    for (const Outcome& o : outcomes) {
        const std::string row = head(VisibleText(o.serial), ExitCodeName(o.code), version(o.before),
                                     version(o.after), Seconds(o.seconds));
        const std::string text = VisibleText(o.text.Translated());
        if (columns <= 0 || TerminalColumns(row) + TerminalColumns(text) <= columns) {
            out += row + text + "\n";
            continue;
        }
        // Too narrow for the whole text: it goes under the row, wrapped.
        out += Fit(row, columns) + "\n";
        for (const std::string& part : Wrap(text, std::max(kMinTextWidth, columns - kWrapIndent)))
            out += indent + part + "\n";
    }
    return out;
}
