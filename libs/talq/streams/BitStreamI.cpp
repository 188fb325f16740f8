/*
 * Reads big-endian values from bit positions that need not be byte boundaries. Read8, Read16 and
 * Read32 share ReadBytesAtPos, which moves the position; PeekBitsAt takes a position of its own
 * and leaves the stream's alone. Both check the range with Fits first, since Take8 checks nothing.
 */
#include "talq/streams/BitStreamI.h"

#include "talq/streams/BitMasks.h"

namespace Talq {

CBitStreamI::CBitStreamI(const std::uint8_t* buffer, std::uint32_t sizeBits)
    : m_size(sizeBits), m_buffer(buffer)
{
}

std::uint32_t CBitStreamI::SetPos(std::uint32_t bits)
{
    return MoveWithin(m_pos, m_failed, m_size, bits);
}

bool CBitStreamI::Fits(std::uint32_t bitPos, std::uint32_t count) const
{
    return FitsWithin(m_size, bitPos, count);
}

std::uint32_t CBitStreamI::Take8(std::uint32_t bitPos) const
{
    const std::uint8_t* b = m_buffer + bitPos / 8;
    const std::uint32_t o = bitPos % 8;
    // At a byte boundary b[1] is not part of the value and may lie past the buffer, so it is not
    // touched.
    if (o == 0)
        return b[0];
    // With o = 4, the bytes 0x12 0x34 give 0x120 | 0x3, cut to 0x23.
    return ((std::uint32_t(b[0]) << o) | (b[1] >> (8 - o))) & 0xFF;
}

// count must be a multiple of 8: left is unsigned and would otherwise wrap instead of reaching 0.
std::uint32_t CBitStreamI::ReadBytesAtPos(std::uint32_t count)
{
    if (!Fits(m_pos, count)) {
        m_failed = true;
        m_pos = m_size;
        return 0;
    }
    std::uint32_t result = 0;
    if (m_pos % 8 == 0) {
        const std::uint8_t* b = m_buffer + m_pos / 8;
        for (std::uint32_t left = count; left > 0; left -= 8)
            result = (result << 8) | *b++;
        m_pos += count;
        return result;
    }
    for (std::uint32_t left = count; left > 0; left -= 8) {
        result = (result << 8) | Take8(m_pos);
        m_pos += 8;
    }
    return result;
}

std::uint32_t CBitStreamI::Read8()
{
    return ReadBytesAtPos(8);
}

std::uint32_t CBitStreamI::Read16()
{
    return ReadBytesAtPos(16);
}

std::uint32_t CBitStreamI::Read32()
{
    return ReadBytesAtPos(32);
}

std::uint32_t CBitStreamI::PeekBitsAt(std::uint32_t bitPos, std::uint32_t count)
{
    if (count == 0)
        return 0;
    if (count > 32 || !Fits(bitPos, count)) {
        m_failed = true;
        return 0;
    }
    std::uint32_t result = 0;
    // A count of 12 at bit 4 takes 8 bits here and leaves 4 bits at bit 12.
    while (count > 8) {
        result = (result << 8) | Take8(bitPos);
        bitPos += 8;
        count -= 8;
    }
    // The last count bits: from one byte or straddling two.
    const std::uint32_t o = bitPos % 8;
    const std::uint8_t* b = m_buffer + bitPos / 8;
    std::uint32_t bits;
    if (o + count <= 8)
        bits = b[0] >> (8 - o - count);
    else
        bits = (std::uint32_t(b[0]) << (o + count - 8)) | (b[1] >> (16 - o - count));
    // The mask drops the bits of b[0] that lie before the field.
    return (result << count) | (bits & kLowMask[count]);
}

}  // namespace Talq
