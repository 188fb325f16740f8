#pragma once

// Masks of the bit arithmetic, indexed by a bit count k from 0 to 8.

#include <cstdint>

namespace Talq {

// k low bits set.
inline constexpr std::uint8_t kLowMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
// k high bits set.
inline constexpr std::uint8_t kHighMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

}  // namespace Talq
