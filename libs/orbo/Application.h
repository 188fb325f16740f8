#pragma once

#include <wx/app.h>
#include <wx/string.h>

class wxConfigBase;

namespace Orbo {

// The application base of every program of ours: names the vendor and the
// application and registers the image and layout handlers that windows built
// from layout resources need.
class CApplication : public wxApp {
public:
    explicit CApplication(const wxString& appName);

    bool OnInit() override;
    int OnExit() override;

private:
    wxString m_appName;
    wxConfigBase* m_config = nullptr;  // owned by the toolkit's global slot

    wxDECLARE_CLASS(CApplication);
    wxDECLARE_EVENT_TABLE();
};

}  // namespace Orbo
