#pragma once

// Bit-addressed writer over a caller-owned buffer, most significant bit
// first: every multi-byte value comes out big-endian. Bit p lies in byte
// p / 8 under mask 0x80 >> (p % 8).
//
// Bounds: the stream knows its size and never touches a byte outside it. A
// write that does not fit entirely is dropped, the position stops at the
// size, and the stream stays failed from then on (Failed()). Callers check
// Failed() once after composing a frame instead of after every field; the
// position never exceeds the size, so GetPos() / 8 bytes always lie inside
// the buffer.

#include <cstdint>

namespace Talq {

class CBitStreamO {
public:
    // sizeBits is the capacity in bits: the byte count times 8.
    CBitStreamO(std::uint8_t* buffer, std::uint32_t sizeBits);
    virtual ~CBitStreamO() = default;

    // Returns the previous position. A position beyond the size fails the
    // stream and leaves it at the size.
    std::uint32_t SetPos(std::uint32_t bits);
    std::uint32_t GetPos() const { return m_pos; }
    std::uint32_t GetSize() const { return m_size; }
    std::uint8_t* GetBuffer() const { return m_buffer; }

    void Write8(std::uint32_t value);
    void Write16(std::uint32_t value);
    void Write32(std::uint32_t value);

    // Writes the low count bits (1 to 32) of value at bitPos; pos unchanged.
    // Fills in a length or a count once the rest of a frame is written.
    void WriteBitsAt(std::uint32_t bitPos, std::uint32_t value, std::uint32_t count);

    // True once anything was to be written or placed beyond the size.
    bool Failed() const { return m_failed; }
    void SetFailed() { m_failed = true; }

private:
    bool Fits(std::uint32_t bitPos, std::uint32_t count) const;
    // Places n bits (1 to 8) of v at bitPos; the range is already checked.
    void Place(std::uint32_t bitPos, std::uint32_t v, std::uint32_t n);
    // Writes count bits (multiple of 8) at pos, or fails the stream.
    void WriteBytesAtPos(std::uint32_t value, std::uint32_t count);

    std::uint32_t m_size;
    std::uint32_t m_pos = 0;
    std::uint8_t* m_buffer;
    bool m_failed = false;
};

}  // namespace Talq
