/*
 * Turns text into a form that a terminal prints without acting on it. VisibleText and VisibleLines
 * hand UTF-8 to Visible, which walks it one sequence at a time: Sequence decodes and validates,
 * and AppendEscaped writes what must not pass as it is. IsBlankSerial stands apart and only tests
 * for white space.
 */
#include "cli/TerminalText.h"

namespace {

// Two hex digits are enough, because Visible passes either a single byte or a control code of at
// most 0x9F: 0x1B becomes \x1b.
void AppendEscaped(std::string& out, unsigned value)
{
    static const char kHex[] = "0123456789abcdef";
    out += "\\x";
    out += kHex[(value >> 4) & 0xF];
    out += kHex[value & 0xF];
}

// The length of the UTF-8 sequence at i (0: not a valid one) and its code
// point.
std::size_t Sequence(const std::string& s, std::size_t i, unsigned& code)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
    const unsigned c = byte(i);
    std::size_t length = 0;
    if (c < 0x80) {
        code = c;
        return 1;
    }
    if ((c & 0xE0) == 0xC0) {
        length = 2;
        code = c & 0x1F;
    } else if ((c & 0xF0) == 0xE0) {
        length = 3;
        code = c & 0x0F;
    } else if ((c & 0xF8) == 0xF0) {
        length = 4;
        code = c & 0x07;
    } else {
        return 0;
    }
    // Tested before the continuation bytes are read, so a sequence cut off by the end of the
    // string is refused without reading past it.
    if (i + length > s.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80)
            return 0;
        code = code << 6 | (byte(i + k) & 0x3F);
    }
    // Overlong forms, surrogates and values past Unicode are no text.
    static const unsigned kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
    // kLeast is indexed by length: C0 AF decodes to 0x2F, below the 0x80 that two bytes must
    // reach, so it is refused.
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

std::string Visible(const std::string& utf8, bool keepLineFeeds)
{
    std::string out;
    out.reserve(utf8.size());
    for (std::size_t i = 0; i < utf8.size();) {
        unsigned code = 0;
        const std::size_t length = Sequence(utf8, i, code);
        if (length == 0) {
            // Only one byte is consumed, so a valid character right after a broken sequence is
            // still decoded.
            AppendEscaped(out, static_cast<unsigned char>(utf8[i]));
            ++i;
            continue;
        }
        const bool control = code < 0x20 || code == 0x7F || (code >= 0x80 && code <= 0x9F);
        if (control && !(keepLineFeeds && code == '\n'))
            AppendEscaped(out, code);
        else
            out.append(utf8, i, length);
        i += length;
    }
    return out;
}

}  // namespace

std::string VisibleText(const std::string& utf8)
{
    return Visible(utf8, false);
}

std::string VisibleText(const wxString& text)
{
    return Visible(text.utf8_string(), false);
}

std::string VisibleLines(const wxString& text)
{
    return Visible(text.utf8_string(), true);
}

// An empty serial never enters the loop and counts as blank.
bool IsBlankSerial(const wxString& serial)
{
    for (const wxUniChar c : serial)
        if (!(c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'))
            return false;
    return true;
}
