#pragma once

// MIDI-safe reader, the counterpart of CMIDIStreamO: seven payload bits to a
// byte, bit 6 first; bit 7 is ignored.
//
// Built over a CBitStreamI at its current byte; it does not move that
// stream. A bit beyond the bit stream's end reads as 0 and fails this
// stream (Failed()).

#include <cstdint>

namespace Talq {

class CBitStreamI;

class CMIDIStreamI {
public:
    explicit CMIDIStreamI(CBitStreamI& bits);
    virtual ~CMIDIStreamI() = default;

    bool ReadBit();
    // count from 1 to 32, most significant first, right-aligned.
    std::uint32_t ReadBits(std::uint32_t count);
    std::uint32_t ReadByte() { return ReadBits(8); }

    std::uint32_t GetPos() const { return m_pos; }
    std::uint32_t GetBytesUsed() const { return m_pos / 7; }
    bool Failed() const { return m_failed; }

private:
    std::uint32_t m_pos = 0;
    std::uint32_t m_size;  // bytes available from buffer on
    const std::uint8_t* m_buffer;
    bool m_failed = false;
};

}  // namespace Talq
