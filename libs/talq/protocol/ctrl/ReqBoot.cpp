/*
 * Writes and reads a boot request, whose 32-bit address is coded as the port's header dictates.
 */
#include "talq/protocol/ctrl/ReqBoot.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CReqBoot::Write(CBitStreamO& stream)
{
    bool midi = false;
    // Must come before the field, because the port sets midi here and PutField32 chooses the
    // encoding by it.
    WriteHeader(stream, kId, &midi);
    PutField32(midi, stream, address);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqBoot::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    address = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
