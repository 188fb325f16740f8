#include "orbo/platform/Window.h"

#include <wx/image.h>
#include <wx/imagpng.h>
#include <wx/mstream.h>
#include <wx/toplevel.h>

#include "orbo/platform/Resource.h"

namespace Orbo::Platform {

void BringToFront(wxTopLevelWindow& window)
{
    window.Raise();
    window.SetFocus();
}

wxIconBundle LoadIconGroup(std::string_view name)
{
    const auto bytes = FindResource("ICON", name);
    if (!bytes)
        return {};
    // The group is an .ico file; its reader is not among the image handlers
    // that the application registers, and its large sizes are PNG inside.
    if (!wxImage::FindHandler(wxBITMAP_TYPE_ICO))
        wxImage::AddHandler(new wxICOHandler);
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG))
        wxImage::AddHandler(new wxPNGHandler);
    wxMemoryInputStream stream(bytes->data(), bytes->size());
    return wxIconBundle(stream, wxBITMAP_TYPE_ICO);
}

}  // namespace Orbo::Platform
