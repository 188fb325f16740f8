#include "update/ShownText.h"

#include <wx/debug.h>
#include <wx/translation.h>

namespace {

constexpr const char* kVerbatim = "%s";

}  // namespace

CShownText::CShownText(const char* english, std::initializer_list<wxString> args)
    : m_format(english)
{
    wxASSERT_MSG(args.size() <= kMaxArgs, "a shown text with more arguments than it holds");
    for (const wxString& arg : args) {
        if (m_count == kMaxArgs)
            break;
        m_args[static_cast<std::size_t>(m_count++)] = arg;
    }
}

CShownText CShownText::Verbatim(const wxString& text)
{
    return CShownText(kVerbatim, {text});
}

wxString CShownText::English() const
{
    return RenderShownText(wxString::FromUTF8(m_format), m_args.data(), m_count);
}

wxString CShownText::Translated() const
{
    // A verbatim text is never looked up: "%s" is nobody's message.
    if (m_format == kVerbatim)
        return English();
    return RenderShownText(wxGetTranslation(wxString::FromUTF8(m_format)), m_args.data(),
                           m_count);
}

bool CShownText::operator==(const CShownText& other) const
{
    return English() == other.English();
}

wxString RenderShownText(const wxString& format, const wxString* args, int count)
{
    wxString out;
    out.reserve(format.length());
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
            while (end != format.end() && *end >= '0' && *end <= '9' && n < 100) {
                n = n * 10 + static_cast<int>(*end - '0');
                ++end;
            }
            if (n > 0 && end != format.end() && *end == '$' && end + 1 != format.end() &&
                *(end + 1) == 's') {
                index = n - 1;
                ++end;
            } else {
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
