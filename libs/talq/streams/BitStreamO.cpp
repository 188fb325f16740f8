/*
 * Writes big-endian values at bit positions and keeps the neighbouring bits of shared bytes.
 * Write8, Write16 and Write32 go through WriteBytesAtPos and move the position; WriteBitsAt
 * patches a given place without moving it. Place does the masking and relies on its callers to
 * have checked the range.
 */
#include "talq/streams/BitStreamO.h"

#include "talq/streams/BitMasks.h"

namespace Talq {

CBitStreamO::CBitStreamO(std::uint8_t* buffer, std::uint32_t sizeBits)
    : m_size(sizeBits), m_buffer(buffer)
{
}

std::uint32_t CBitStreamO::SetPos(std::uint32_t bits)
{
    return MoveWithin(m_pos, m_failed, m_size, bits);
}

bool CBitStreamO::Fits(std::uint32_t bitPos, std::uint32_t count) const
{
    return FitsWithin(m_size, bitPos, count);
}

// v must have no bits above its low n: it is shifted in unmasked and would spill into bits to be
// kept.
void CBitStreamO::Place(std::uint32_t bitPos, std::uint32_t v, std::uint32_t n)
{
    std::uint8_t* b = m_buffer + bitPos / 8;
    const std::uint32_t o = bitPos % 8;
    if (o + n <= 8) {
        *b = std::uint8_t((*b & (kHighMask[o] | (0xFF >> (o + n)))) | (v << (8 - o - n)));
        return;
    }
    // s counts the bits for the second byte: o = 6 and n = 5 give s = 3, so 2 bits go to b[0] and
    // 3 to b[1].
    const std::uint32_t s = o + n - 8;
    b[0] = std::uint8_t((b[0] & kHighMask[o]) | (v >> s));
    b[1] = std::uint8_t((b[1] & kLowMask[8 - s]) | ((v << (8 - s)) & 0xFF));
}

void CBitStreamO::WriteBytesAtPos(std::uint32_t value, std::uint32_t count)
{
    if (!Fits(m_pos, count)) {
        m_failed = true;
        m_pos = m_size;
        return;
    }
    if (m_pos % 8 == 0) {
        std::uint8_t* b = m_buffer + m_pos / 8;
        for (std::uint32_t left = count; left > 0; left -= 8)
            *b++ = std::uint8_t(value >> (left - 8));
        m_pos += count;
        return;
    }
    for (std::uint32_t left = count; left > 0; left -= 8) {
        Place(m_pos, (value >> (left - 8)) & 0xFF, 8);
        m_pos += 8;
    }
}

void CBitStreamO::Write8(std::uint32_t value)
{
    WriteBytesAtPos(value & 0xFF, 8);
}

void CBitStreamO::Write16(std::uint32_t value)
{
    WriteBytesAtPos(value & 0xFFFF, 16);
}

void CBitStreamO::Write32(std::uint32_t value)
{
    WriteBytesAtPos(value, 32);
}

void CBitStreamO::WriteBitsAt(std::uint32_t bitPos, std::uint32_t value, std::uint32_t count)
{
    if (count == 0)
        return;
    // Unlike in the sequential writes, a failure here leaves the position where it was.
    if (count > 32 || !Fits(bitPos, count)) {
        m_failed = true;
        return;
    }
    while (count > 8) {
        Place(bitPos, (value >> (count - 8)) & 0xFF, 8);
        bitPos += 8;
        count -= 8;
    }
    // value still holds the bits already placed, hence the mask: of 0xABC with count 12, 0xAB went
    // first and 0xC is left.
    Place(bitPos, value & kLowMask[count], count);
}

}  // namespace Talq
