#pragma once

// The instrument this program updates. A constant of the program, not a
// setting.

inline constexpr const char* kProductName = "Fennik 5";
