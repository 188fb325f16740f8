// The driver check's hold on Windows: the registry value of the installed
// Korvel USB Driver and the shell's elevation.

#include "app/DriverSetup.h"

#include "orbo/platform/DriverSetup.h"

namespace {

class CSystemDriverSetup : public IDriverSetup {
public:
    wxString InstalledVersion() override
    {
        return wxString::FromUTF8(Orbo::Platform::ReadDriverVersionRegistry());
    }

    // On Windows every instrument is reached through the kernel driver.
    bool RealUsbInUse() override { return true; }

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
