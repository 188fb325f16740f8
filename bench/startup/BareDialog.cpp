// The reference for start-up: a wxWidgets program with nothing of its own,
// one dialog with one button, linked against the same toolkit as the
// updater.

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/sizer.h>

namespace {

class CBareApp : public wxApp {
public:
    bool OnInit() override
    {
        auto* dialog = new wxDialog(nullptr, wxID_ANY, "Bare dialog");
        auto* sizer = new wxBoxSizer(wxVERTICAL);
        sizer->Add(new wxButton(dialog, wxID_OK, "OK"), 0, wxALL, 10);
        dialog->SetSizerAndFit(sizer);
        dialog->Show();
        return true;
    }
};

}  // namespace

wxIMPLEMENT_APP(CBareApp);
