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

// The status line's text as it reads unwrapped: the window breaks a long
// text into lines at its spaces (no status text has line breaks of its own).
inline wxString StatusText(wxWindow& window)
{
    auto* text = dynamic_cast<wxStaticText*>(window.FindWindow(XRCID("ID_STATIC_TEXT")));
    wxString label = text ? text->GetLabel() : wxString();
    label.Replace("\n", " ");
    return label;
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
