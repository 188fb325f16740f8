// Window services of the Windows build.
#include "orbo/platform/Window.h"

#include <windows.h>

#include <wx/toplevel.h>

namespace Orbo::Platform {

void BringToFront(wxTopLevelWindow& window)
{
    window.Raise();
    SetForegroundWindow(static_cast<HWND>(window.GetHWND()));
}

wxIconBundle LoadIconGroup(std::string_view name)
{
    // The icon group is a real resource here, every size of it.
    wxIconBundle icons;
    icons.AddIcon(wxString(name.data(), name.size()), GetModuleHandleW(nullptr));
    return icons;
}

}  // namespace Orbo::Platform
