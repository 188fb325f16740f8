#include "update/ByteSum16.h"

std::uint16_t ByteSum16(const std::uint8_t* bytes, std::uint32_t length, std::uint16_t initial)
{
    // A 32-bit accumulator folded every 64 Ki bytes cannot overflow
    // (65536 * 255 < 2^32) and keeps the loop free of per-byte masking.
    std::uint32_t sum = initial;
    while (length > 0) {
        const std::uint32_t chunk = length < 65536 ? length : 65536;
        for (std::uint32_t i = 0; i < chunk; ++i)
            sum += bytes[i];
        sum &= 0xFFFF;
        bytes += chunk;
        length -= chunk;
    }
    return static_cast<std::uint16_t>(sum);
}
