#pragma once

// What the window's USB driver check asks of the system, behind one
// interface so that tests need neither root nor a password prompt.

#include <memory>
#include <string>

#include <wx/string.h>

class IDriverSetup {
public:
    // The installed driver's version text; empty when none is recorded.
    virtual wxString InstalledVersion() = 0;
    // Real USB devices are reached: only then is there a permission to
    // install. With the virtual bus alone nothing is asked.
    virtual bool RealUsbInUse() = 0;
    // Whether an installer could be started now (the elevation is there);
    // false, with the reason, when nothing could. Asked before the USB
    // layer is closed for the installer.
    virtual bool CanStartInstaller(wxString* why) = 0;
    // Starts the installer script at path with administrator rights and
    // waits for it; false, with the reason, when nothing started.
    virtual bool RunInstaller(const std::string& path, wxString* why) = 0;
    virtual ~IDriverSetup() = default;
};

// The system's: the installed version (registry value or version file),
// the USB driver layer's backends, the elevation (the shell or pkexec).
std::unique_ptr<IDriverSetup> CreateSystemDriverSetup();
