/*
 * Starts the updater's user interface and passes the news of a finished update on to its window.
 * OnInit builds and shows the window; OnUpdateDone later reaches it through the pointer kept
 * there.
 */
#include "app/ImageTransferApp.h"

#include <wx/translation.h>

#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "orbo/platform/Translations.h"
#include "orbo/platform/Window.h"

namespace {

wxString Title()
{
    return wxString::Format(wxGetTranslation(kTitleFormat), kProductName);
}

}  // namespace

wxIMPLEMENT_CLASS(CImageTransferApp, Orbo::CApplication);

wxBEGIN_EVENT_TABLE(CImageTransferApp, Orbo::CApplication)
wxEND_EVENT_TABLE()

CImageTransferApp::CImageTransferApp() : Orbo::CApplication(Title()) {}

bool CImageTransferApp::OnInit()
{
    Orbo::CApplication::OnInit();
    // Before the window is made: its layout's labels are translated as it loads.
    Orbo::Platform::SetUpTranslations();

    // Title() is evaluated again here, now that the translations are set up.
    m_frame = new CImageTransferFrame(Title(), wxDefaultPosition, wxDefaultSize);
    SetTopWindow(m_frame);
    m_frame->Show();
    Orbo::Platform::BringToFront(*m_frame);
    return true;
}

int CImageTransferApp::OnExit()
{
    return Orbo::CApplication::OnExit();
}

// Call only after OnInit and while the window exists: m_frame is used unchecked.
void CImageTransferApp::OnUpdateDone()
{
    m_frame->SetDone();
}
