// The window's USB driver check: half a second after start it compares the
// installed permission installer's version with the carried one and, when
// the user agrees, runs the carried installer with administrator rights and
// builds its USB layer and engine anew.

#include <wx/msgdlg.h>

#include <wx/translation.h>

#include "app/DriverVersion.h"
#include "app/ImageTransferFrame.h"
#include "orbo/platform/DriverSetup.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/PortUSB.h"

namespace {

constexpr const char* kCarriedDriverVersion = "3.02_4";
constexpr const char* kInstallerType = "BIN";
constexpr int kInstallerId = 105;
constexpr const char* kQuestion =
    wxTRANSLATE("It is recommended that you install the latest version of the Korvel USB Driver.\n\n"
                "Do you want to start the installation now?");

wxString StartFailure(const wxString& why)
{
    return wxString::Format(_("ERROR: Cannot start the Korvel USB Driver installer: %s."), why);
}

}  // namespace

void CImageTransferFrame::SetDriverSetup(std::unique_ptr<IDriverSetup> setup)
{
    m_driverSetup = std::move(setup);
}

void CImageTransferFrame::OnStartupTimer(wxTimerEvent&)
{
    CheckDriverVersion();
}

void CImageTransferFrame::CheckDriverVersion()
{
    // Without real USB there is no permission to give.
    if (!m_driverSetup || !m_driverSetup->RealUsbInUse())
        return;
    const DriverVersion installed =
        ParseDriverVersion(m_driverSetup->InstalledVersion().ToStdString());
    if (!IsOlder(installed, ParseDriverVersion(kCarriedDriverVersion)))
        return;
    if (wxMessageBox(wxGetTranslation(kQuestion), GetTitle(), wxYES_NO | wxICON_INFORMATION, this) != wxYES)
        return;

    // An installer that cannot start installs nothing: the USB layer and
    // the engine stay as they are, the instrument connected, and the
    // reason stays on the status line.
    wxString failure;
    const auto installer = PrepareInstaller(kCarriedDriverVersion, &failure);
    if (!installer) {
        if (!failure.empty())
            SetStatus(failure);
        return;
    }

    // The engine hears of the disconnection as of any other.
    if (m_port && m_port->IsConnected())
        m_port->Close();
    DestroyEngine();
    DestroyUsb();
    failure = RunInstaller(*installer);
    CreateUsb();
    LoadOsResource();
    // Shown last, so that the start-up texts do not hide it.
    if (!failure.empty())
        SetStatus(failure);
}

std::optional<std::string> CImageTransferFrame::PrepareInstaller(const wxString& version,
                                                                  wxString* failure)
{
    const auto installer = Orbo::Platform::FindResource(kInstallerType, kInstallerId);
    if (!installer)
        return std::nullopt;
    wxString why;
    if (!m_driverSetup->CanStartInstaller(&why)) {
        *failure = StartFailure(why);
        return std::nullopt;
    }
    const std::string name = "Korvel USB Driver v" + version.ToStdString() + " Setup" +
                             Orbo::Platform::kInstallerExtension;
    std::string error;
    auto path = Orbo::Platform::WritePrivateFile(name, *installer, &error);
    if (!path)
        *failure = wxString::Format(_("ERROR: Cannot install the Korvel USB Driver: %s."),
                                    wxString::FromUTF8(error));
    return path;
}

wxString CImageTransferFrame::RunInstaller(const std::string& path)
{
    wxString why;
    if (!m_driverSetup->RunInstaller(path, &why))
        return StartFailure(why);
    return {};
}
