#pragma once

// A text shown to a person, kept as a message: its English format and its
// arguments, each already written out. Every front end renders it where it
// is shown: in the user's language for a person (the window, a terminal),
// in English for a script or a record (JSON, the record of updates), so
// that those read the same wherever they were made.
//
// A format holds only %s directives and %%; a translation may number them
// (%2$s) to put them in its own order. The arguments are strings: numbers
// are written out by whoever makes the text, as English writes them.
// Formats are string literals marked for extraction by this type's name,
// and a plural's two by ShownPlural's.

#include <array>
#include <initializer_list>

#include <wx/string.h>

class CShownText {
public:
    static constexpr int kMaxArgs = 6;

    CShownText() = default;
    // A fixed text, or a format with its arguments (at most kMaxArgs).
    // english must outlive the text: a literal.
    explicit CShownText(const char* english) : m_format(english) {}
    CShownText(const char* english, std::initializer_list<wxString> args);
    // A text that is not the program's own (a port's words, an
    // instrument's): shown as it is in every language.
    static CShownText Verbatim(const wxString& text);
    friend CShownText ShownPlural(const char* singular, const char* plural, unsigned long n,
                                  std::initializer_list<wxString> args);

    bool IsEmpty() const { return m_format[0] == '\0'; }
    const char* Format() const { return m_format; }
    wxString English() const;
    // In the language of the program's translations (English when there is
    // no catalogue, or no entry for the format).
    wxString Translated() const;

    bool operator==(const CShownText& other) const;

private:
    const char* m_format = "";
    const char* m_plural = nullptr;  // a count's text: the English for n != 1
    unsigned long m_n = 0;
    std::array<wxString, kMaxArgs> m_args;
    int m_count = 0;
};

// A text with a count: English takes singular when n is 1 and plural
// otherwise; a translation takes the form its language's rule picks for n.
// Both are literals, as for CShownText; n is usually among the arguments,
// written out.
CShownText ShownPlural(const char* singular, const char* plural, unsigned long n,
                       std::initializer_list<wxString> args);

// Substitutes args into format: %s takes the next argument, %N$s the Nth,
// %% is a percent sign; a directive without an argument is left out, and
// anything else is copied as it is.
wxString RenderShownText(const wxString& format, const wxString* args, int count);

// A number as the engine's texts write it.
wxString NumberText(long long value);
