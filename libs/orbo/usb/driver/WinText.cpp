/*
 * Converts between UTF-8 and UTF-16 with the strict Win32 flags, which refuse malformed text
 * instead of replacing it. Each direction measures first, converts into a local string, and swaps
 * that into the result only on success.
 */
#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinText.h"

#include <climits>

namespace Orbo::USB::Driver {

bool Utf8ToWide(const std::string& text, std::wstring& wide)
{
    // The Win32 call fails for a length of 0, so empty text is answered here as a success.
    if (text.empty()) {
        wide.clear();
        return true;
    }
    if (text.size() > INT_MAX)
        return false;
    const int size = static_cast<int>(text.size());
    const int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, nullptr, 0);
    if (needed <= 0)
        return false;
    std::wstring converted(static_cast<std::size_t>(needed), L'\0');
    if (MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text.data(), size, converted.data(), needed) != needed)
        return false;
    wide.swap(converted);
    return true;
}

bool WideToUtf8(const wchar_t* wide, std::size_t size, std::string& text)
{
    if (size == 0) {
        text.clear();
        return true;
    }
    // A UTF-16 unit becomes at most three UTF-8 bytes, so under this bound the byte count also
    // fits an int.
    if (size > INT_MAX / 4)
        return false;
    const int count = static_cast<int>(size);
    const int needed =
        WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, nullptr, 0, nullptr, nullptr);
    if (needed <= 0)
        return false;
    std::string converted(static_cast<std::size_t>(needed), '\0');
    if (WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide, count, converted.data(), needed,
                            nullptr, nullptr) != needed)
        return false;
    text.swap(converted);
    return true;
}

}  // namespace Orbo::USB::Driver
