#include "orbo/Application.h"

#include <wx/config.h>
#include <wx/image.h>
#include <wx/imaggif.h>
#include <wx/imagjpeg.h>
#include <wx/imagpng.h>
#include <wx/imagxpm.h>
#include <wx/xrc/xmlres.h>

namespace Orbo {
namespace {

constexpr const char* kVendorName = "Korvel";

void AddImageHandler(wxImageHandler* handler)
{
    if (wxImage::FindHandler(handler->GetType()))
        delete handler;
    else
        wxImage::AddHandler(handler);
}

}  // namespace

wxIMPLEMENT_CLASS(CApplication, wxApp);

wxBEGIN_EVENT_TABLE(CApplication, wxApp)
wxEND_EVENT_TABLE()

CApplication::CApplication(const wxString& appName) : m_appName(appName) {}

bool CApplication::OnInit()
{
    SetVendorName(kVendorName);
    SetAppName(m_appName);

    // Created as every program of ours does; nothing is stored in it.
    m_config = wxConfigBase::Get(true);

    AddImageHandler(new wxXPMHandler);
    AddImageHandler(new wxPNGHandler);
#if wxUSE_LIBJPEG  // the Windows build's static toolkit leaves JPEG out; no image of ours is one
    AddImageHandler(new wxJPEGHandler);
#endif
    AddImageHandler(new wxGIFHandler);
    wxXmlResource::Get()->InitAllHandlers();
    // wxApp::OnInit is left out on purpose: it would parse the command line,
    // and the program takes no arguments.
    return true;
}

int CApplication::OnExit()
{
    delete wxConfigBase::Set(nullptr);
    m_config = nullptr;
    return wxApp::OnExit();
}

}  // namespace Orbo
