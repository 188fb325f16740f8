/*
 * Encodes and decodes a begin request, which has no body: the message id in the header is all it
 * says.
 */
#include "talq/protocol/ui/ReqBegin.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::UI {

std::uint32_t CReqBegin::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqBegin::Read(CBitStreamI& stream)
{
    // With no fields to decode, the parsed header is not needed and nullptr is passed.
    ReadHeader(stream, kId, nullptr);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::UI
