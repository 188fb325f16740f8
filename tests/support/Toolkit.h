#pragma once

namespace FennikTest {

// Makes the toolkit safe to test: its assertions fail the running test
// instead of opening a dialog, and its log goes to stderr instead of
// message boxes that nobody would close.
void PrepareToolkitForTests();

}  // namespace FennikTest

#include <ostream>

#include <wx/string.h>

// Lets test failures show wxString values as text.
inline void PrintTo(const wxString& text, std::ostream* out)
{
    *out << '"' << text.utf8_string() << '"';
}
