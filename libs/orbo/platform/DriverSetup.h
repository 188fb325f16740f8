#pragma once

// What the USB driver check needs of the platform: where the installed
// permission installer records its version, a private place to write the
// carried installer, and its start with administrator rights.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Orbo::Platform {

inline constexpr const char* kDriverVersionFile = "/etc/korvel/usb-driver/Version";

// The first line of the file, at most 1023 bytes; empty when the file is
// missing or unreadable.
std::string ReadDriverVersionFile(const char* path = kDriverVersionFile);

// Writes bytes to "<new private folder>/<name>": the folder is made with
// mkdtemp (mode 0700) under $TMPDIR, else /tmp, so nobody else can plant or
// swap the file; the file is written whole and read back before the path is
// returned. Nothing, with the reason in *error, on any failure.
std::optional<std::string> WritePrivateFile(std::string_view name,
                                            std::span<const std::uint8_t> bytes,
                                            std::string* error);

struct ElevatedRun {
    bool started = false;
    int exitStatus = -1;  // the installer's, when it ran to its end
    std::string error;    // why nothing started
};

// Runs the POSIX shell script at path as root through pkexec (an argument
// vector, no shell of ours in between) and waits for it to end. Blocks.
// Without pkexec nothing starts.
ElevatedRun RunScriptElevated(const std::string& path);

}  // namespace Orbo::Platform
