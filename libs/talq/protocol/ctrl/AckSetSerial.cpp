/*
 * Writes and reads the one-byte answer to a serial number request; the null arguments skip header
 * details that a single raw byte does not need.
 */
#include "talq/protocol/ctrl/AckSetSerial.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CAckSetSerial::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    stream.Write8(result);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CAckSetSerial::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    // The result comes back as 0 to 255, never negative.
    result = int(stream.Read8());
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
