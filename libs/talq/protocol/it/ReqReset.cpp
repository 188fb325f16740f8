/*
 * Encodes and decodes a reset request, which is a header directly followed by a trailer.
 */
#include "talq/protocol/it/ReqReset.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::IT {

std::uint32_t CReqReset::Write(CBitStreamO& stream)
{
    // There is no field to encode, so the midi flag is not asked for and nullptr is passed.
    WriteHeader(stream, kId, nullptr);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqReset::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
