#pragma once

// The version of the USB permission installer ("driver"): "3.02_4" is
// version 3.02, build 4.

#include <string_view>

struct DriverVersion {
    int hundredths = 0;  // 302 for 3.02
    int build = 0;
};

// The part before the first "_" read as a decimal number in the C locale
// (whatever the user's locale) times 100, cut toward zero; the part after it
// read as a base-10 integer. Reading stops at the first character that does
// not fit; nothing readable gives 0. "3.02_4" → (302, 4), "3.1" → (310, 0),
// "1.15" → (114, 0): 1.15 × 100 is just below 115 in double precision.
DriverVersion ParseDriverVersion(std::string_view text);

// The installed version is older than the carried one: ask to install.
bool IsOlder(const DriverVersion& installed, const DriverVersion& carried);
