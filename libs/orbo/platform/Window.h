#pragma once

// Window services that the platform offers in different ways.

#include <string_view>

#include <wx/iconbndl.h>

class wxTopLevelWindow;

namespace Orbo::Platform {

// Brings the window in front of the others and gives it the focus.
void BringToFront(wxTopLevelWindow& window);

// The icon group embedded as resource ("ICON", name), all its sizes; an
// empty bundle when the resource is missing or unreadable.
wxIconBundle LoadIconGroup(std::string_view name);

}  // namespace Orbo::Platform
