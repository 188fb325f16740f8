#pragma once

// What the USB driver check needs of the platform: where the installed
// driver (on Linux the permission installer) records its version, a private
// place to write the carried installer, and its start with administrator
// rights.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Orbo::Platform {

#ifdef _WIN32
// The carried installer is a Windows program.
inline constexpr const char* kInstallerExtension = ".exe";

// The Korvel USB Driver's installer records the driver's version in this
// value, under HKEY_CLASSES_ROOT (the key as the driver knows it).
inline constexpr const wchar_t* kDriverRegistryKey = L"\\SOFTWARE\\Korvel\\Korvel USB Driver";
inline constexpr const wchar_t* kDriverRegistryValue = L"Version";

#else
// The carried installer is a POSIX shell script.
inline constexpr const char* kInstallerExtension = ".sh";

inline constexpr const char* kDriverVersionFile = "/etc/korvel/usb-driver/Version";

// The first line of the file, at most 1023 bytes; empty when the file is
// missing or unreadable.
std::string ReadDriverVersionFile(const char* path = kDriverVersionFile);
#endif

// The installed driver's version text: the registry value on Windows (at
// most 511 characters), the version file on Linux; empty when none is
// recorded or it cannot be read.
std::string ReadInstalledDriverVersion();

// Writes bytes to "<new private folder>/<name>" in the temporary folder
// ($TMPDIR else /tmp on Linux, mode 0700 by mkdtemp; the user's temporary
// folder on Windows), so nobody else can plant or swap the file or what
// the installer loads beside it; the file is written whole and read back
// before the path is returned. Nothing, with the reason in *error, on any
// failure.
std::optional<std::string> WritePrivateFile(std::string_view name,
                                            std::span<const std::uint8_t> bytes,
                                            std::string* error);

struct ElevatedRun {
    bool started = false;
    int exitStatus = -1;  // the installer's, when it ran to its end
    std::string error;    // why nothing started
};

// Why no installer could be started with administrator rights now (Linux:
// no pkexec); empty when one can be tried (Windows asks the user only when
// it starts).
std::string ElevationMissing();

// Runs the installer at path with administrator rights and waits for it to
// end. Blocks. Linux: the shell script through pkexec (an argument vector,
// no shell of ours in between; without pkexec nothing starts). Windows: the
// program through the shell's "runas" verb, in its own folder (the user
// refusing the elevation starts nothing).
ElevatedRun RunInstallerElevated(const std::string& path);

}  // namespace Orbo::Platform
