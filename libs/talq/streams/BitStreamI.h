#pragma once

// Bit-addressed reader over a caller-owned buffer, most significant bit
// first (big-endian), the counterpart of CBitStreamO.
//
// Bounds: the stream knows its size and never reads a byte outside it. A
// read that does not fit entirely yields 0, the position stops at the size,
// and the stream stays failed from then on (Failed()). A message reads all
// its fields and is dropped when the stream failed on the way, so a frame
// that claims more than it holds never reaches a handler.

#include <cstdint>

namespace Talq {

class CBitStreamI {
public:
    // sizeBits is the capacity in bits: the byte count times 8.
    CBitStreamI(const std::uint8_t* buffer, std::uint32_t sizeBits);
    virtual ~CBitStreamI() = default;

    // Returns the previous position. A position beyond the size fails the
    // stream and leaves it at the size.
    std::uint32_t SetPos(std::uint32_t bits);
    std::uint32_t GetPos() const { return m_pos; }
    std::uint32_t GetSize() const { return m_size; }
    const std::uint8_t* GetBuffer() const { return m_buffer; }

    std::uint32_t Read8();
    std::uint32_t Read16();
    std::uint32_t Read32();

    // count bits (1 to 32) at bitPos, right-aligned; pos unchanged.
    std::uint32_t PeekBitsAt(std::uint32_t bitPos, std::uint32_t count);

    // Whole bytes left between pos and the end.
    std::uint32_t BytesLeft() const { return (m_size - m_pos) / 8; }

    // True once anything was to be read beyond the size.
    bool Failed() const { return m_failed; }
    void SetFailed() { m_failed = true; }

private:
    bool Fits(std::uint32_t bitPos, std::uint32_t count) const;
    // The 8 bits at bitPos; the range is already checked.
    std::uint32_t Take8(std::uint32_t bitPos) const;
    std::uint32_t ReadBytesAtPos(std::uint32_t count);

    std::uint32_t m_size;
    std::uint32_t m_pos = 0;
    const std::uint8_t* m_buffer;
    bool m_failed = false;
};

}  // namespace Talq
