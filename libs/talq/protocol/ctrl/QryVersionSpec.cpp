/*
 * Writes and reads a query whose body is one raw byte naming the component, sent alike whether or
 * not the port packs fields for MIDI.
 */
#include "talq/protocol/ctrl/QryVersionSpec.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CQryVersionSpec::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    stream.Write8(swType);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CQryVersionSpec::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    swType = int(stream.Read8());
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
