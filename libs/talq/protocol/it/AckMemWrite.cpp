/*
 * Encodes and decodes the body of a memory write answer: a 16-bit result followed by a 32-bit
 * value.
 */
#include "talq/protocol/it/AckMemWrite.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CAckMemWrite::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    PutField16(midi, stream, result);
    PutField32(midi, stream, value);
    WriteTrailer(stream);
    return FrameLength(stream);
}

// Fields carry no names on the wire, so they must be taken in the order Write puts them;
// header.midi, filled by ReadHeader, is passed to both field reads.
std::uint32_t CAckMemWrite::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    result = GetField16(header.midi, stream);
    value = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
