#pragma once

// CRC-16/CCITT-FALSE, the check value of every frame: polynomial 0x1021,
// initial value 0xFFFF, most significant bit first, no reflection, no final
// XOR ("123456789" gives 0x29B1).
//
// The tables are compile-time constants: ready before any thread starts and
// shared by all of them without a lock.
//
// Every frame is checked twice per hop (written, then received), and a data
// block is 49 KB: one table lookup per byte would cost more than the link
// itself. The run-time forms take 16 or 64 bytes per step (Crc16.cpp); at
// compile time the bytewise form serves.

#include <array>
#include <cstddef>
#include <cstdint>
#include <type_traits>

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

inline constexpr std::size_t kCrc16Slices = 16;
using Crc16SliceTables = std::array<std::array<std::uint16_t, 256>, kCrc16Slices>;

// Table k holds the CRC (from 0) of one byte followed by k zero bytes: what a
// byte contributes when k more bytes follow it within the step.
constexpr Crc16SliceTables MakeCrc16Slices()
{
    Crc16SliceTables slices{};
    slices[0] = MakeCrc16Table();
    for (std::size_t k = 1; k < kCrc16Slices; ++k)
        for (std::size_t i = 0; i < 256; ++i) {
            const std::uint16_t prev = slices[k - 1][i];
            slices[k][i] = std::uint16_t((prev << 8) ^ slices[0][prev >> 8]);
        }
    return slices;
}

inline constexpr Crc16SliceTables kCrc16SliceTables = MakeCrc16Slices();

// The run-time forms, all with the bytewise result (Crc16.cpp). Sliced
// takes 16 bytes per step with one table per byte position and runs
// everywhere; Folded takes 64 bytes per step with carry-less multiplication
// and may be called only where Crc16CanFold() is true.
std::uint16_t Crc16UpdateSliced(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
bool Crc16CanFold();
std::uint16_t Crc16UpdateFolded(std::uint16_t crc, const std::uint8_t* data, std::size_t length);
// The fastest form this processor runs.
std::uint16_t Crc16UpdateRuntime(std::uint16_t crc, const std::uint8_t* data, std::size_t length);

}  // namespace Detail

inline constexpr std::array<std::uint16_t, 256> kCrc16Table = Detail::kCrc16SliceTables[0];

inline constexpr std::uint16_t kCrc16Init = 0xFFFF;

// Continues crc over length bytes, one table lookup per byte: the published
// form, kept as the reference that the fast form is measured and tested
// against.
constexpr std::uint16_t Crc16UpdateBytewise(std::uint16_t crc, const std::uint8_t* data,
                                            std::size_t length)
{
    for (std::size_t i = 0; i < length; ++i)
        crc = std::uint16_t((crc << 8) ^ kCrc16Table[((crc >> 8) ^ data[i]) & 0xFF]);
    return crc;
}

// Continues crc over length bytes; start with kCrc16Init. Same result as
// Crc16UpdateBytewise for every input.
constexpr std::uint16_t Crc16Update(std::uint16_t crc, const std::uint8_t* data, std::size_t length)
{
    if (std::is_constant_evaluated())
        return Crc16UpdateBytewise(crc, data, length);
    return Detail::Crc16UpdateRuntime(crc, data, length);
}

constexpr std::uint16_t Crc16(const std::uint8_t* data, std::size_t length)
{
    return Crc16Update(kCrc16Init, data, length);
}

}  // namespace Talq::Port
