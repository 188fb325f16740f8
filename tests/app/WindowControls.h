#pragma once

// The update window's controls as the tests reach them, and a real mouse
// click on its button through the X server.

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/toplevel.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "support/EventLoop.h"

namespace FennikTest {

inline wxButton* UpdateButton(wxWindow& window)
{
    return dynamic_cast<wxButton*>(window.FindWindow(XRCID("ID_UPDATE_BUTTON")));
}

// The status line's text as it reads unwrapped: the window breaks a long
// Latin text into lines at its spaces (no status text has line breaks of its
// own; Japanese and Chinese break between characters and read with spaces).
inline wxString StatusText(wxWindow& window)
{
    auto* text = dynamic_cast<wxStaticText*>(window.FindWindow(XRCID("ID_STATIC_TEXT")));
    wxString label = text ? text->GetLabel() : wxString();
    label.Replace("\n", " ");
    return label;
}

// Shows a window and waits until it is on the screen.
inline bool ShowAndWait(wxTopLevelWindow& window)
{
    window.Show();
    return RunUntil([&] { return window.IsShownOnScreen(); });
}

// Destroys a window that is still open and waits until the toolkit has
// deleted it: true once it has gone (or when it never was).
inline bool DestroyAndWait(wxTopLevelWindow* window)
{
    if (window && wxTopLevelWindows.Find(window))
        window->Destroy();
    return RunUntil([&] { return !wxTopLevelWindows.Find(window); });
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
