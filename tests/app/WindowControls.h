#pragma once

// The update window's controls as the tests reach them, and a real mouse
// click on its button through the X server.

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "support/EventLoop.h"

namespace FennikTest {

inline wxButton* UpdateButton(wxWindow& window)
{
    return dynamic_cast<wxButton*>(window.FindWindow(XRCID("ID_UPDATE_BUTTON")));
}

inline wxString StatusText(wxWindow& window)
{
    auto* text = dynamic_cast<wxStaticText*>(window.FindWindow(XRCID("ID_STATIC_TEXT")));
    return text ? text->GetLabel() : wxString();
}

inline void ClickUpdateButton(wxWindow& window)
{
    wxButton* button = UpdateButton(window);
    const wxPoint centre = button->GetScreenRect().GetPosition() + button->GetSize() / 2;
    wxUIActionSimulator mouse;
    mouse.MouseMove(centre);
    RunFor(std::chrono::milliseconds(50));
    mouse.MouseClick();
}

}  // namespace FennikTest
