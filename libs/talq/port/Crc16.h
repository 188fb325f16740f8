#pragma once

// CRC-16/CCITT-FALSE, the check value of every frame: polynomial 0x1021,
// initial value 0xFFFF, most significant bit first, no reflection, no final
// XOR ("123456789" gives 0x29B1).
//
// The table is a compile-time constant: ready before any thread starts and
// shared by all of them without a lock.

#include <array>
#include <cstddef>
#include <cstdint>

namespace Talq::Port {

namespace Detail {

constexpr std::array<std::uint16_t, 256> MakeCrc16Table()
{
    std::array<std::uint16_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        std::uint32_t crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? ((crc << 1) ^ 0x1021) : (crc << 1);
        table[i] = std::uint16_t(crc);
    }
    return table;
}

}  // namespace Detail

inline constexpr std::array<std::uint16_t, 256> kCrc16Table = Detail::MakeCrc16Table();

inline constexpr std::uint16_t kCrc16Init = 0xFFFF;

// Continues crc over length bytes; start with kCrc16Init.
constexpr std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        crc = std::uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

constexpr std::uint16_t Crc16(const std::uint8_t* data, std::size_t length)
{
    return Crc16Update(kCrc16Init, data, length);
}

}  // namespace Talq::Port
