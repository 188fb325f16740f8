#pragma once

// MIDI-safe writer: seven payload bits to a byte (bits 6 to 0, bit 6 first),
// bit 7 of every touched byte forced to 0. MIDI bit k lies in byte k / 7
// under mask 0x40 >> (k % 7).
//
// Built over a CBitStreamO at its current byte; it does not move that
// stream (the field codec does). A bit beyond the bit stream's end is not
// written and fails this stream (Failed()).

#include <cstdint>

namespace Talq {

class CBitStreamO;

class CMIDIStreamO {
public:
    explicit CMIDIStreamO(CBitStreamO& bits);
    virtual ~CMIDIStreamO() = default;

    void WriteBit(bool bit);
    // count from 1 to 32, most significant bit first.
    void WriteBits(std::uint32_t value, std::uint32_t count);
    void WriteByte(std::uint32_t value) { WriteBits(value, 8); }

    std::uint32_t GetPos() const { return m_pos; }
    // Bytes consumed: whole groups of seven bits.
    std::uint32_t GetBytesUsed() const { return m_pos / 7; }
    bool Failed() const { return m_failed; }

private:
    std::uint32_t m_pos = 0;
    std::uint32_t m_size;  // bytes available from buffer on
    std::uint8_t* m_buffer;
    bool m_failed = false;
};

}  // namespace Talq
