#pragma once

#include <wx/panel.h>

// The class under which the layout resource creates the window's panel.
class myXRCPanel : public wxPanel {
public:
    myXRCPanel() = default;

private:
    wxDECLARE_DYNAMIC_CLASS(myXRCPanel);
    wxDECLARE_EVENT_TABLE();
};
