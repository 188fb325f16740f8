/*
 * Breaks UTF-8 text into lines no wider than a width that the caller's measure judges. WrapText
 * splits at line feeds and gives each paragraph to WrapParagraph, which decodes it into characters
 * with byte ranges, so that a cut never falls inside a valid sequence, and asks MayBreakBetween
 * where a line may end. TerminalColumns uses the same decoding to count columns.
 */
#include "update/TextWrap.h"

#include <cstdint>

namespace {

struct Char {
    char32_t code;
    std::size_t begin;  // byte offsets in the text
    std::size_t end;
};

// The code points of UTF-8 text with their byte ranges; a byte that starts
// no valid sequence counts as one character of its own.
std::vector<Char> Decode(std::string_view text)
{
    std::vector<Char> chars;
    std::size_t i = 0;
    while (i < text.size()) {
        const auto lead = static_cast<unsigned char>(text[i]);
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3
                                                 : (lead >> 3) == 0x1E ? 4 : 1;
        // The mask keeps the lead byte's payload bits, and each following byte adds six: E3 81 82
        // gives 3, then C1, then U+3042.
        char32_t code = length == 1 ? lead : lead & (0x3F >> (length - 1));
        std::size_t n = 1;
        for (; n < length && i + n < text.size(); ++n) {
            const auto next = static_cast<unsigned char>(text[i + n]);
            if ((next & 0xC0) != 0x80)
                break;
            code = (code << 6) | (next & 0x3F);
        }
        // A sequence cut short gives up only its lead byte; the bytes after it are decoded afresh,
        // so E3 81 at the end of the text makes two characters.
        if (n < length) {
            code = lead;
            n = 1;
        }
        chars.push_back({code, i, i + n});
        i += n;
    }
    return chars;
}

bool IsWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0xA4CF && c != 0x303F) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

bool IsCombining(char32_t c)
{
    return (c >= 0x0300 && c <= 0x036F) || (c >= 0x1AB0 && c <= 0x1AFF) ||
           (c >= 0x1DC0 && c <= 0x1DFF) || (c >= 0x20D0 && c <= 0x20FF) ||
           (c >= 0xFE20 && c <= 0xFE2F);
}

// Punctuation that never begins a line, and that never ends one.
bool ClosesOrTrails(char32_t c)
{
    // Besides punctuation this holds small kana, the long vowel mark and the iteration mark, which
    // Japanese typesetting also keeps off the start of a line.
    static constexpr std::u32string_view kClosing =
        U",.:;!?)]}%\u3001\u3002\uFF0C\uFF0E\uFF1A\uFF1B\uFF01\uFF1F\uFF09\uFF3D\u300D\u300F\u3011"
        U"\u3009\u300B\u30FC\u3005\u3041\u3043\u3045\u3047\u3049\u3063\u3083\u3085\u3087\u30A1"
        U"\u30A3\u30A5\u30A7\u30A9\u30C3\u30E3\u30E5\u30E7\u2026";
    return kClosing.find(c) != std::u32string_view::npos;
}

bool Opens(char32_t c)
{
    static constexpr std::u32string_view kOpening = U"([{\uFF08\uFF3B\u300C\u300E\u3010\u3008\u300A";
    return kOpening.find(c) != std::u32string_view::npos;
}

bool IsSpace(char32_t c)
{
    return c == U' ' || c == U'\t' || c == 0x3000;
}

// Whether a line may end between a and b.
bool MayBreakBetween(char32_t a, char32_t b)
{
    // In a run of spaces only the place after the last one is a break, so the whole run stays with
    // the line before it.
    if (IsSpace(a))
        return !IsSpace(b);
    if (IsSpace(b) || ClosesOrTrails(b) || Opens(a) || IsCombining(b))
        return false;
    return IsWide(a) || IsWide(b);
}

void WrapParagraph(std::string_view text, int width,
                   const std::function<int(std::string_view)>& measure,
                   std::vector<std::string>& lines)
{
    const std::vector<Char> chars = Decode(text);
    // A line without the spaces at its end.
    const auto slice = [&](std::size_t from, std::size_t to) {
        while (to > from && IsSpace(chars[to - 1].code))
            --to;
        return to > from ? text.substr(chars[from].begin, chars[to - 1].end - chars[from].begin)
                         : std::string_view();
    };
    std::size_t start = 0;
    while (start < chars.size()) {
        // The last break within the width, else the widest cut.
        std::size_t lastBreak = start, lastFit = start;
        std::size_t i = start;
        for (; i < chars.size(); ++i) {
            // Measures the whole line so far, so widths need not add up character by character.
            // slice drops the spaces at the end, so a space after a full line still fits.
            if (measure(slice(start, i + 1)) > width)
                break;
            lastFit = i + 1;
            if (i + 1 == chars.size() || MayBreakBetween(chars[i].code, chars[i + 1].code))
                lastBreak = i + 1;
        }
        // With width 5 in columns, "ab cdef" fits up to "ab cd" but breaks after the space, giving
        // "ab" and "cdef"; "abcdefg" has no break and is cut into "abcde" and "fg".
        std::size_t end = i == chars.size() ? i : lastBreak > start ? lastBreak : lastFit;
        // Taking one character regardless also keeps the loop moving when width is zero or
        // negative.
        if (end == start)
            end = start + 1;  // not even one character fits: it goes alone
        lines.emplace_back(slice(start, end));
        start = end;
        while (start < chars.size() && IsSpace(chars[start].code))
            ++start;
    }
}

}  // namespace

std::vector<std::string> WrapText(std::string_view utf8, int width,
                                  const std::function<int(std::string_view)>& measure)
{
    std::vector<std::string> lines;
    std::size_t from = 0;
    for (;;) {
        const std::size_t feed = utf8.find('\n', from);
        const std::string_view paragraph = utf8.substr(from, feed == std::string_view::npos ? feed : feed - from);
        const std::size_t before = lines.size();
        WrapParagraph(paragraph, width, measure, lines);
        // An empty paragraph adds no line of its own, so one is put in: "a\n\nb" gives three
        // lines, "a\n" gives two, and empty text gives one.
        if (lines.size() == before)
            lines.emplace_back();
        if (feed == std::string_view::npos)
            break;
        from = feed + 1;
    }
    return lines;
}

int TerminalColumns(std::string_view utf8)
{
    int columns = 0;
    // Combining is tested first, so a mark adds nothing; a byte that is not valid UTF-8 counts as
    // one column.
    for (const Char& c : Decode(utf8))
        columns += IsCombining(c.code) ? 0 : IsWide(c.code) ? 2 : 1;
    return columns;
}
