// The USB driver check's hold on Windows: the registry value of the
// installed driver, a private folder for the carried installer, and its
// start through the shell's "runas" verb.
#include "orbo/platform/DriverSetup.h"

#include <windows.h>

#include <shellapi.h>

#include <random>
#include <vector>

namespace Orbo::Platform {
namespace {

std::wstring Widen(const std::string& utf8)
{
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()),
                                      nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), n);
    return wide;
}

std::string Narrow(const std::wstring& wide)
{
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()),
                                      nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), utf8.data(), n,
                        nullptr, nullptr);
    return utf8;
}

std::string ErrorText(const char* what, DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n ? std::wstring(text, n) : L"error " + std::to_wstring(error);
    LocalFree(text);
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' ||
                                message.back() == L'.'))
        message.pop_back();
    return std::string(what) + ": " + Narrow(message);
}

// The user's temporary folder, with its trailing backslash; empty when
// Windows names none.
std::wstring TempFolder()
{
    wchar_t buffer[MAX_PATH + 1] = {};
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    return n == 0 || n > MAX_PATH ? std::wstring() : std::wstring(buffer, n);
}

// A folder of our own under the temporary folder, made new, so that nobody
// can have planted a file (or a library the installer would load) there.
bool MakePrivateFolder(std::wstring& folder, DWORD& error)
{
    std::random_device random;
    const std::wstring base = TempFolder();
    for (int attempt = 0; attempt < 16; ++attempt) {
        wchar_t name[32];
        swprintf(name, 32, L"korvel-usb-driver-%08x", static_cast<unsigned>(random()));
        folder = base + name;
        if (CreateDirectoryW(folder.c_str(), nullptr))
            return true;
        error = GetLastError();
        if (error != ERROR_ALREADY_EXISTS)
            return false;
    }
    return false;
}

bool HoldsExactly(const std::wstring& path, std::span<const std::uint8_t> bytes)
{
    HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    std::vector<std::uint8_t> read(bytes.size() + 1);
    DWORD got = 0;
    const BOOL ok = ReadFile(file, read.data(), static_cast<DWORD>(read.size()), &got, nullptr);
    CloseHandle(file);
    return ok && got == bytes.size() && std::equal(bytes.begin(), bytes.end(), read.begin());
}

}  // namespace

std::string ReadInstalledDriverVersion()
{
    // A zero-filled buffer read with half its size: the text always ends
    // in a zero, whatever the value holds.
    wchar_t buffer[1024] = {};
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_CLASSES_ROOT, kDriverRegistryKey, 0, KEY_QUERY_VALUE, &key) !=
        ERROR_SUCCESS)
        return {};
    DWORD size = 1024;
    RegQueryValueExW(key, kDriverRegistryValue, nullptr, nullptr,
                     reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    return Narrow(buffer);
}

std::optional<std::string> WritePrivateFile(std::string_view name,
                                            std::span<const std::uint8_t> bytes,
                                            std::string* error)
{
    std::wstring folder;
    DWORD failure = 0;
    if (!MakePrivateFolder(folder, failure)) {
        *error = ErrorText("Cannot make a private folder", failure);
        return std::nullopt;
    }
    const std::wstring path = folder + L"\\" + Widen(std::string(name));
    HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ErrorText("Cannot create the installer", GetLastError());
        return std::nullopt;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                              nullptr) &&
                    written == bytes.size() && FlushFileBuffers(file);
    const DWORD writeError = GetLastError();
    CloseHandle(file);
    if (!ok) {
        *error = ErrorText("Cannot write the installer", writeError);
        return std::nullopt;
    }
    if (!HoldsExactly(path, bytes)) {
        *error = "The installer written does not match the one carried";
        return std::nullopt;
    }
    return Narrow(path);
}

std::string ElevationMissing()
{
    return {};
}

ElevatedRun RunInstallerElevated(const std::string& path)
{
    ElevatedRun run;
    const std::wstring file = Widen(path);
    const std::wstring folder = file.substr(0, file.find_last_of(L'\\'));
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // No error box of the shell's: the window reports the failure itself.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"runas";  // Windows asks for administrator rights
    info.lpFile = file.c_str();
    info.lpParameters = L"";
    info.lpDirectory = folder.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!ShellExecuteExW(&info)) {
        // ERROR_CANCELLED: the user refused the elevation.
        run.error = ErrorText("Cannot start the installer", GetLastError());
        return run;
    }
    run.started = true;
    if (info.hProcess) {
        WaitForSingleObject(info.hProcess, INFINITE);
        DWORD code = 0;
        if (GetExitCodeProcess(info.hProcess, &code))
            run.exitStatus = static_cast<int>(code);
        CloseHandle(info.hProcess);
    }
    return run;
}

}  // namespace Orbo::Platform
