#pragma once

// Files that belong to the user alone: where a program keeps state of its
// own, and appending to a file that is created private (0600 on Linux; on
// Windows the user's own local application data already is).

#include <filesystem>
#include <string>
#include <string_view>

namespace Orbo::Platform {

// Linux: $XDG_STATE_HOME/<unixName>, else ~/.local/state/<unixName>.
// Windows: %LOCALAPPDATA%\<vendor>\<application>. Empty when the system
// names no such place (no home folder).
std::filesystem::path UserStateFolder(std::string_view vendor, std::string_view application,
                                      std::string_view unixName);

// Appends text to file, creating the file (and its folder, private too)
// when missing. Returns what went wrong, or an empty text.
std::string AppendPrivate(const std::filesystem::path& file, std::string_view text);

}  // namespace Orbo::Platform
