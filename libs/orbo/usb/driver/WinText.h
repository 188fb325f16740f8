#pragma once

// Device paths cross the driver layer as UTF-8; the wide-character Win32
// calls take and give UTF-16.

#include <string>

namespace Orbo::USB::Driver {

// False (and `wide` untouched) for text that is not valid UTF-8.
bool Utf8ToWide(const std::string& text, std::wstring& wide);
// `size` characters of `wide`, which need no terminator; false for
// invalid UTF-16.
bool WideToUtf8(const wchar_t* wide, std::size_t size, std::string& text);

}  // namespace Orbo::USB::Driver
