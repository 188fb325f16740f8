/*
 * Encodes and decodes a checksum request, whose memory and region go straight to the stream as
 * bytes while address and length pass through the field codec.
 */
#include "talq/protocol/it/ReqChecksum.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CReqChecksum::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    stream.Write8(memory);
    // One byte on the wire, so only regions 0 to 255 fit, although the member has 16 bits.
    stream.Write8(region);
    PutField32(midi, stream, address);
    PutField32(midi, stream, length);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqChecksum::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    // Must stay a byte read to match Write; a 16-bit field, as in CMemRangeBase, would shift
    // everything after it.
    memory = int(stream.Read8());
    region = std::uint16_t(stream.Read8());
    address = GetField32(header.midi, stream);
    length = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
