/*
 * Writes and reads the answer about one component: a raw result byte, then version and build coded
 * as the port's midi flag says.
 */
#include "talq/protocol/ctrl/RpyVersionSpec.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CRpyVersionSpec::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    stream.Write8(result);
    PutField16(midi, stream, version);
    PutField16(midi, stream, build);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CRpyVersionSpec::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    result = int(stream.Read8());
    // Both numbers are read whatever the result is, since Write sends them even with result 3;
    // skipping them would misplace the trailer.
    version = std::uint16_t(GetField16(header.midi, stream));
    build = std::uint16_t(GetField16(header.midi, stream));
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
