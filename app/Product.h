#pragma once

#include "update/Product.h"

// What this program is and carries. Constants of the program, not settings.

inline constexpr const char* kTitleFormat = "%s OS Update";
inline constexpr int kProgramBuild = 208;
