#pragma once

// The instrument this program updates. A constant of the program, not a
// setting.

inline constexpr const char* kProductName = "Fennik 5";

// How the instrument's main unit identifies itself on USB: the product id
// and unit kind that the front ends' ports accept.
inline constexpr int kFennikProductId = 45;
inline constexpr int kFennikMainUnitKind = 0;
