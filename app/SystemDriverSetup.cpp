// The driver check's hold on the system.

#include "app/DriverSetup.h"

#include "orbo/platform/DriverSetup.h"
#include "orbo/usb/driver/UsbBackends.h"

namespace {

// Holds no state: each call asks the platform or USB layer afresh, and texts cross from UTF-8 to
// wxString here.
class CSystemDriverSetup : public IDriverSetup {
public:
    wxString InstalledVersion() override
    {
        return wxString::FromUTF8(Orbo::Platform::ReadInstalledDriverVersion());
    }

    bool RealUsbInUse() override { return Orbo::USB::Driver::RealUsbBackendRunning(); }

    // An empty text from the platform means nothing is missing. The reason is written only on
    // failure, so why must then be non-null.
    bool CanStartInstaller(wxString* why) override
    {
        const std::string missing = Orbo::Platform::ElevationMissing();
        if (!missing.empty())
            *why = wxString::FromUTF8(missing);
        return missing.empty();
    }

    // True means the installer was started; it does not tell whether the installation succeeded.
    bool RunInstaller(const std::string& path, wxString* why) override
    {
        const Orbo::Platform::ElevatedRun run = Orbo::Platform::RunInstallerElevated(path);
        if (!run.started)
            *why = wxString::FromUTF8(run.error);
        return run.started;
    }
};

}  // namespace

std::unique_ptr<IDriverSetup> CreateSystemDriverSetup()
{
    return std::make_unique<CSystemDriverSetup>();
}
