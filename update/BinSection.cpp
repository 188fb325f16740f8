/*
 * Parses one section record in stored order and tests its name; the reads add up to 4 + 6 * 4 + 16
 * = 44 bytes.
 */
#include "update/BinSection.h"

#include "talq/streams/BitStreamI.h"

BinSection BinSection::Read(Talq::CBitStreamI& in)
{
    BinSection s;
    for (char& c : s.m_name)
        c = static_cast<char>(in.Read8());
    s.m_offset = in.Read32();
    s.m_length = in.Read32();
    s.m_address = in.Read32();
    s.m_checksum = in.Read32();
    s.m_compressedLength = in.Read32();
    s.m_compressedChecksum = in.Read32();
    for (std::uint8_t& b : s.m_reserved)
        b = static_cast<std::uint8_t>(in.Read8());
    return s;
}

bool BinSection::HasPrintableName() const
{
    for (char c : m_name) {
        // Unsigned, so that bytes from 0x80 up compare as above 0x7E even where char is signed.
        const auto b = static_cast<std::uint8_t>(c);
        if (b < 0x20 || b > 0x7E)
            return false;
    }
    return true;
}
