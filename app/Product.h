#pragma once

#include "update/Product.h"

#include <wx/translation.h>

// What this program is and carries. Constants of the program, not settings.

inline constexpr const char* kTitleFormat = wxTRANSLATE("%s OS Update");
inline constexpr int kProgramBuild = 208;
