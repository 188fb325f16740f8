/*
 * Encodes and decodes an answer whose whole body is one 16-bit result, taking the message id from
 * the object so that the derived answers can share the code.
 */
#include "talq/protocol/it/AckBase.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CAckBase::Write(CBitStreamO& stream)
{
    bool midi = false;
    // The header call takes midi by address and PutField16 then reads it, so the header has to
    // come first.
    WriteHeader(stream, msgId, &midi);
    PutField16(midi, stream, result);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CAckBase::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, msgId, &header);
    result = GetField16(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
