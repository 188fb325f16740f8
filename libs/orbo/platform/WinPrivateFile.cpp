#include "orbo/platform/PrivateFile.h"

#include <windows.h>

#include <cstdio>
#include <cstdlib>

namespace Orbo::Platform {

std::filesystem::path UserStateFolder(std::string_view vendor, std::string_view application,
                                      std::string_view)
{
    const wchar_t* local = _wgetenv(L"LOCALAPPDATA");
    if (!local || !local[0])
        return {};
    return std::filesystem::path(local) / std::filesystem::path(vendor) /
           std::filesystem::path(application);
}

// The user's local application data is closed to other users already; the
// file takes its folder's access.
std::string AppendPrivate(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        std::filesystem::create_directories(folder, error);
        if (error)
            return folder.string() + ": " + error.message();
    }
    HANDLE handle = CreateFileW(file.c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return file.string() + ": cannot open (error " + std::to_string(GetLastError()) + ")";
    DWORD written = 0;
    const BOOL ok = WriteFile(handle, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    const DWORD lastError = GetLastError();
    CloseHandle(handle);
    if (!ok || written != text.size())
        return file.string() + ": cannot write (error " + std::to_string(lastError) + ")";
    return std::string();
}

}  // namespace Orbo::Platform
