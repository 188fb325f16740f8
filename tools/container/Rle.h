#pragma once

// The compression of the container tool's "CODE" sections: a byte-oriented
// run-length code, small enough to document in full here.
//
// The stream is a sequence of tokens, each opened by one control byte c:
//   c = 0x00 .. 0x7F   literal: the next c + 1 bytes (1 to 128) as they are;
//   c = 0x80 .. 0xFF   run: the next byte, repeated c - 0x80 + 3 times
//                      (3 to 130).
// The encoder is greedy: at each position, three or more equal bytes become
// a run (of at most 130; what is left starts afresh), anything else is
// gathered into literals of at most 128 bytes.
//
// The updater only carries and checksums compressed bytes; decoding belongs
// to the instrument. The decoder here is for the tool's own checks.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace ContainerTool {

inline constexpr unsigned kRleMaxLiteral = 128;
inline constexpr unsigned kRleMinRun = 3;
inline constexpr unsigned kRleMaxRun = 130;
inline constexpr std::uint8_t kRleRunFlag = 0x80;

std::vector<std::uint8_t> RleCompress(std::span<const std::uint8_t> data);

// The decoded bytes, or nothing when the stream ends inside a token.
std::optional<std::vector<std::uint8_t>> RleExpand(std::span<const std::uint8_t> stored);

}  // namespace ContainerTool
