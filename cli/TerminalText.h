#pragma once

// Text that came from a device (its serial number, product name, versions,
// any text of its own) made safe to show on a terminal or in plain output:
// control characters (C0, DEL, C1) and bytes that are no UTF-8 are shown as
// \xNN, so that nothing plugged into the computer can move the cursor,
// recolour or retitle the operator's terminal. JSON and the record have
// their own escaping and take the text as it is.

#include <string>

#include <wx/string.h>

// One line: every control character made visible, line ends too.
std::string VisibleText(const std::string& utf8);
std::string VisibleText(const wxString& text);
// Several lines: as VisibleText, but a line feed stays a line feed.
std::string VisibleLines(const wxString& text);
// A serial number that says nothing: empty or only white space (a device
// without a serial string is read as one that holds a tab).
bool IsBlankSerial(const wxString& serial);
