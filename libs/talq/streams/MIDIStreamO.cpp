/*
 * Packs values into bytes of seven bits each, one bit at a time through WriteBit. The room is
 * counted in whole bytes from the bit stream's current byte. Payload bits of a touched byte keep
 * their old content until they are written, so a partly filled last byte needs padding.
 */
#include "talq/streams/MIDIStreamO.h"

#include "talq/streams/BitStreamO.h"

namespace Talq {

CMIDIStreamO::CMIDIStreamO(CBitStreamO& bits)
    : m_size(bits.GetSize() / 8 - bits.GetPos() / 8),
      m_buffer(bits.GetBuffer() + bits.GetPos() / 8)
{
}

void CMIDIStreamO::WriteBit(bool bit)
{
    const std::uint32_t index = m_pos / 7;
    if (index >= m_size) {
        m_failed = true;
    } else {
        const std::uint8_t mask = std::uint8_t(0x40 >> (m_pos % 7));
        std::uint8_t b = bit ? (m_buffer[index] | mask) : (m_buffer[index] & ~mask);
        m_buffer[index] = b & 0x7F;
    }
    // Counts dropped bits too, so GetBytesUsed can exceed the room.
    ++m_pos;
}

void CMIDIStreamO::WriteBits(std::uint32_t value, std::uint32_t count)
{
    for (std::uint32_t i = count; i > 0; --i)
        WriteBit((value >> (i - 1)) & 1);
}

}  // namespace Talq
