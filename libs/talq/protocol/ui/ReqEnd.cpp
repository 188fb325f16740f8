/*
 * Writes and reads a message without fields: in both directions the trailer follows the header
 * directly, and the size is taken from the stream last.
 */
#include "talq/protocol/ui/ReqEnd.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::UI {

std::uint32_t CReqEnd::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqEnd::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::UI
