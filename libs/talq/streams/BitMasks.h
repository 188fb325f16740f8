#pragma once

// What the two bit streams share: the masks of the bit arithmetic, indexed
// by a bit count k from 0 to 8, and the bounds rule of a position.

#include <cstdint>

namespace Talq {

// k low bits set.
inline constexpr std::uint8_t kLowMask[9] = {0x00, 0x01, 0x03, 0x07, 0x0F, 0x1F, 0x3F, 0x7F, 0xFF};
// k high bits set.
inline constexpr std::uint8_t kHighMask[9] = {0x00, 0x80, 0xC0, 0xE0, 0xF0, 0xF8, 0xFC, 0xFE, 0xFF};

// Moves pos to bits and returns the previous position; a position beyond
// size fails the stream and stops at size.
inline std::uint32_t MoveWithin(std::uint32_t& pos, bool& failed, std::uint32_t size, std::uint32_t bits)
{
    const std::uint32_t previous = pos;
    if (bits > size) {
        failed = true;
        bits = size;
    }
    pos = bits;
    return previous;
}

// count bits at bitPos lie inside a stream of size bits.
inline bool FitsWithin(std::uint32_t size, std::uint32_t bitPos, std::uint32_t count)
{
    return std::uint64_t(bitPos) + count <= size;
}

}  // namespace Talq
