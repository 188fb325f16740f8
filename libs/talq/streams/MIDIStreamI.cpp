/*
 * Unpacks values from bytes that hold seven bits each. ReadBits and ReadByte rest on ReadBit,
 * which turns a bit position into a byte and a mask: bit 9 is byte 1, mask 0x10.
 */
#include "talq/streams/MIDIStreamI.h"

#include "talq/streams/BitStreamI.h"

namespace Talq {

CMIDIStreamI::CMIDIStreamI(CBitStreamI& bits)
    : m_size(bits.GetSize() / 8 - bits.GetPos() / 8),
      m_buffer(bits.GetBuffer() + bits.GetPos() / 8)
{
}

bool CMIDIStreamI::ReadBit()
{
    const std::uint32_t index = m_pos / 7;
    bool bit = false;
    if (index >= m_size)
        m_failed = true;
    else
        bit = (m_buffer[index] & (0x40 >> (m_pos % 7))) != 0;
    // Advances after a failure too, so a loop that reads up to the next multiple of 7 still ends.
    ++m_pos;
    return bit;
}

std::uint32_t CMIDIStreamI::ReadBits(std::uint32_t count)
{
    std::uint32_t result = 0;
    for (std::uint32_t i = 0; i < count; ++i)
        result = (result << 1) | (ReadBit() ? 1u : 0u);
    return result;
}

}  // namespace Talq
