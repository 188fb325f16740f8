#pragma once

// The 16-bit byte sum behind the image checksums and the transfer's end
// message.

#include <cstdint>

// initial plus every byte of bytes[0 .. length), modulo 65536. A length of 0
// returns initial and does not touch bytes.
std::uint16_t ByteSum16(const std::uint8_t* bytes, std::uint32_t length, std::uint16_t initial);
