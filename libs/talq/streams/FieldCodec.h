#pragma once

// The codec of the 16-bit, 32-bit and block fields of a message body:
// plain big-endian when midi is false, MIDI-packed (seven bits to a byte,
// padded with 0 bits to a whole byte) when it is true. The flag comes from
// the frame's header. 8-bit fields are not part of the codec: messages use
// Write8 / Read8 in both modes.
//
// A field that does not fit the stream fails it (see CBitStreamO and
// CBitStreamI); the getters then return 0 or nullptr.

#include <cstdint>

namespace Talq {

class CBitStreamO;
class CBitStreamI;

// The longest block a MIDI-packed field may carry: the size of the
// decode buffer.
inline constexpr std::uint32_t kMidiBlockMax = 1024;

void PutField16(bool midi, CBitStreamO& out, std::uint32_t value);
void PutField32(bool midi, CBitStreamO& out, std::uint32_t value);
// A null block of non-zero length fails the stream.
void PutBlock(bool midi, CBitStreamO& out, const std::uint8_t* bytes, std::uint32_t length);

std::uint32_t GetField16(bool midi, CBitStreamI& in);
std::uint32_t GetField32(bool midi, CBitStreamI& in);

// Plain: a pointer into the input at pos / 8, nothing copied, valid while
// the input's bytes are. MIDI: the bytes unpacked into a decode buffer of
// kMidiBlockMax bytes that belongs to the calling thread, valid until that
// thread's next MIDI-mode GetBlock. Returns nullptr and fails the stream
// when the block reaches past the input's end or, in MIDI mode, is longer
// than kMidiBlockMax.
const std::uint8_t* GetBlock(bool midi, CBitStreamI& in, std::uint32_t length);

}  // namespace Talq
