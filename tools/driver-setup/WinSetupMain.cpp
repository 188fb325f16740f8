// A stand-in for the Korvel USB Driver installer that the Windows program
// carries (resource "BIN" 105): it installs nothing and records the driver
// version where the program looks for it, as the real installer does.
#include <windows.h>

namespace {

constexpr const wchar_t* kKey = L"SOFTWARE\\Korvel\\Korvel USB Driver";
constexpr const wchar_t* kVersion = L"3.02_4";

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                        nullptr) != ERROR_SUCCESS)
        return 1;
    const auto bytes = static_cast<DWORD>((lstrlenW(kVersion) + 1) * sizeof(wchar_t));
    const LSTATUS set = RegSetValueExW(key, L"Version", 0, REG_SZ,
                                       reinterpret_cast<const BYTE*>(kVersion), bytes);
    RegCloseKey(key);
    return set == ERROR_SUCCESS ? 0 : 1;
}
