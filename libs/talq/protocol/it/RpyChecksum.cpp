/*
 * Encodes and decodes a checksum reply: a result of one byte, then the 32-bit checksum.
 */
#include "talq/protocol/it/RpyChecksum.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CRpyChecksum::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    // A plain byte, matching the byte-wide memory and region of CReqChecksum, whereas CAckBase
    // sends its result as a 16-bit field.
    stream.Write8(result);
    PutField32(midi, stream, checksum);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CRpyChecksum::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    // Read8 must mirror Write8 above, or the checksum would be taken from the wrong position.
    result = stream.Read8();
    checksum = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
