/*
 * Encodes and decodes an erase request: memory and region as 16-bit fields, then a 32-bit sector.
 */
#include "talq/protocol/it/ReqErase.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CReqErase::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    PutField16(midi, stream, memory);
    PutField16(midi, stream, region);
    // This is a sector number, not an address: with sectors of 4096 bytes, the one starting 8192
    // bytes into the region is sector 2.
    PutField32(midi, stream, sector);
    WriteTrailer(stream);
    return FrameLength(stream);
}

// The casts fit the decoded values to the member types and do not check their range.
std::uint32_t CReqErase::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    memory = int(GetField16(header.midi, stream));
    region = std::uint16_t(GetField16(header.midi, stream));
    sector = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
