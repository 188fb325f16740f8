#include "cli/BenchTable.h"

#include <algorithm>

#include "cli/ConsoleOutput.h"

namespace {

constexpr int kSerialWidth = 12;
constexpr int kBarWidth = 20;
constexpr int kDefaultColumns = 80;

// Pads or cuts text to width characters (UTF-8 aware: counts code points).
std::string Column(const std::string& utf8, int width)
{
    std::string out;
    int count = 0;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        const bool starts = (c & 0xC0) != 0x80;
        if (starts && count == width)
            break;
        if (starts)
            ++count;
        out += utf8[i];
    }
    out.append(static_cast<std::size_t>(std::max(0, width - count)), ' ');
    return out;
}

std::string Seconds(int seconds)
{
    char text[24];
    std::snprintf(text, sizeof text, "%4ds", seconds);
    return text;
}

}  // namespace

CBenchTable::CBenchTable(std::FILE* out) : m_out(out) {}

std::string CBenchTable::Fit(const std::string& utf8, int columns)
{
    if (columns <= 0)
        return utf8;
    std::string out;
    int count = 0;
    for (const char ch : utf8) {
        const bool starts = (static_cast<unsigned char>(ch) & 0xC0) != 0x80;
        if (starts && ++count > columns)
            break;
        out += ch;
    }
    return out;
}

std::string CBenchTable::FormatRow(const Row& row, int columns)
{
    std::string bar;
    if (row.percent >= 0) {
        const int filled = row.percent * kBarWidth / 100;
        char percent[8];
        std::snprintf(percent, sizeof percent, "%3d%%", row.percent);
        bar = "[" + std::string(filled, '#') + std::string(kBarWidth - filled, '-') + "] " + percent;
    } else {
        bar = std::string(kBarWidth + 7, ' ');
    }
    // The text takes what the fixed columns leave of the width.
    const int fixed = kSerialWidth + 1 + 1 + kBarWidth + 7 + 1 + 5;
    const int textWidth = std::max(10, (columns > 0 ? columns : kDefaultColumns) - fixed);
    const std::string line = Column(row.serial.utf8_string(), kSerialWidth) + " " +
                             Column(row.text.utf8_string(), textWidth) + " " + bar + " " +
                             Seconds(row.seconds);
    return Fit(line, columns);
}

void CBenchTable::Draw(const std::vector<Row>& rows)
{
    const int columns = ConsoleColumns(m_out);
    std::string out;
    if (m_drawn > 0)
        out += "\x1b[" + std::to_string(m_drawn) + "A";
    for (const Row& row : rows)
        out += "\r\x1b[2K" + FormatRow(row, columns > 0 ? columns - 1 : 0) + "\n";
    m_drawn = rows.size();
    std::fputs(out.c_str(), m_out);
    std::fflush(m_out);
}

void CBenchTable::Close()
{
    m_drawn = 0;
}

std::string CBenchTable::Summary(const std::vector<Outcome>& outcomes, int columns)
{
    const auto line = [&](const std::string& serial, const std::string& result,
                          const std::string& before, const std::string& after,
                          const std::string& seconds, const std::string& text) {
        return Fit(Column(serial, kSerialWidth) + " " + Column(result, 13) + " " +
                       Column(before, 14) + " " + Column(after, 14) + " " + Column(seconds, 6) +
                       " " + text,
                   columns) +
               "\n";
    };
    std::string out = line("SERIAL", "RESULT", "BEFORE", "AFTER", "TIME", "TEXT");
    for (const Outcome& o : outcomes)
        out += line(o.serial.utf8_string(), ExitCodeName(o.code),
                    o.before.empty() ? "-" : o.before.utf8_string(),
                    o.after.empty() ? "-" : o.after.utf8_string(), Seconds(o.seconds),
                    o.text.utf8_string());
    return out;
}
