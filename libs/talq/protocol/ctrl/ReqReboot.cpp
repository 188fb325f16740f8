/*
 * Writes and reads a reboot request with a one-byte target.
 */
#include "talq/protocol/ctrl/ReqReboot.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CReqReboot::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    // Masked on every port, MIDI or not: 4 stays 4, while 0x84 would also go out as 4.
    stream.Write8(target & 0x7F);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqReboot::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    target = int(stream.Read8());
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
