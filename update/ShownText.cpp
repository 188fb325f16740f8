/*
 * Keeps a message as its format and arguments and renders it on demand. English and Translated
 * each choose a format, singular or plural, and pass it to RenderShownText, which puts the
 * arguments in. The stored format stays the untranslated literal, which is also the key for the
 * translation lookup.
 */
#include "update/ShownText.h"

#include <algorithm>
#include <climits>

#include <wx/debug.h>
#include <wx/translation.h>

namespace {

// Translated knows a verbatim text by this pointer, not by its characters, so Verbatim must pass
// this very constant.
constexpr const char* kVerbatim = "%s";

}  // namespace

CShownText::CShownText(const char* english, std::initializer_list<wxString> args)
    : m_format(english)
{
    wxASSERT_MSG(args.size() <= kMaxArgs, "a shown text with more arguments than it holds");
    for (const wxString& arg : args) {
        // Where the assertion does not stop the program, the arguments past kMaxArgs are dropped
        // rather than written beyond the array.
        if (m_count == kMaxArgs)
            break;
        m_args[static_cast<std::size_t>(m_count++)] = arg;
    }
}

CShownText CShownText::Verbatim(const wxString& text)
{
    return CShownText(kVerbatim, {text});
}

CShownText ShownPlural(const char* singular, const char* plural, unsigned long n,
                       std::initializer_list<wxString> args)
{
    CShownText text(singular, args);
    text.m_plural = plural;
    text.m_n = n;
    return text;
}

wxString CShownText::English() const
{
    const char* format = m_plural != nullptr && m_n != 1 ? m_plural : m_format;
    return RenderShownText(wxString::FromUTF8(format), m_args.data(), m_count);
}

wxString CShownText::Translated() const
{
    // A verbatim text is never looked up: "%s" is nobody's message.
    if (m_format == kVerbatim)
        return English();
    if (m_plural != nullptr) {
        // The toolkit's lookup takes an unsigned; a count beyond it picks a
        // form as the largest does.
        const auto n = static_cast<unsigned>(std::min<unsigned long>(m_n, UINT_MAX));
        return RenderShownText(wxGetTranslation(wxString::FromUTF8(m_format),
                                                wxString::FromUTF8(m_plural), n),
                               m_args.data(), m_count);
    }
    return RenderShownText(wxGetTranslation(wxString::FromUTF8(m_format)), m_args.data(),
                           m_count);
}

bool CShownText::operator==(const CShownText& other) const
{
    // Compares what is read, not how it was made: the format "%s" with the argument "Done" equals
    // the fixed text "Done".
    return English() == other.English();
}

wxString RenderShownText(const wxString& format, const wxString* args, int count)
{
    wxString out;
    out.reserve(format.length());
    // Only a plain %s moves this on; a numbered directive leaves it alone. "%2$s %1$s" with "a"
    // and "b" gives "b a".
    int next = 0;
    for (auto it = format.begin(); it != format.end(); ++it) {
        if (*it != '%') {
            out += *it;
            continue;
        }
        auto at = it + 1;
        if (at == format.end()) {
            out += '%';
            break;
        }
        if (*at == '%') {
            out += '%';
            it = at;
            continue;
        }
        // %s, or %N$s with N from 1.
        int index = -1;
        auto end = at;
        if (*end == 's') {
            index = next++;
        } else {
            int n = 0;
            // The bound on n ends the loop at three significant digits, so a long run of digits
            // cannot overflow the int.
            while (end != format.end() && *end >= '0' && *end <= '9' && n < 100) {
                n = n * 10 + static_cast<int>(*end - '0');
                ++end;
            }
            if (n > 0 && end != format.end() && *end == '$' && end + 1 != format.end() &&
                *(end + 1) == 's') {
                index = n - 1;
                ++end;
            } else {
                // Only the percent sign is copied here; the characters after it pass through the
                // loop as plain text, so "5%d" comes out unchanged.
                out += '%';  // not a directive of ours: as it is
                continue;
            }
        }
        if (index >= 0 && index < count)
            out += args[index];
        it = end;
    }
    return out;
}

wxString NumberText(long long value)
{
    return wxString::Format("%lld", value);
}
