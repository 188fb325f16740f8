/*
 * Encodes and decodes the closing message of a transfer. The checksum is only carried; summing and
 * comparing are left to the callers.
 */
#include "talq/protocol/it/ReqXfrEnd.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CReqXfrEnd::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    // The sum has already been reduced to 16 bits: 300 bytes of 255 add up to 76500, which is sent
    // as 10964.
    PutField16(midi, stream, checksum);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqXfrEnd::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    checksum = std::uint16_t(GetField16(header.midi, stream));
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
