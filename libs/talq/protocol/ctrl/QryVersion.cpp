/*
 * Writes and reads the bodiless version query; the message id in the header is all that tells it
 * from other empty queries.
 */
#include "talq/protocol/ctrl/QryVersion.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CQryVersion::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CQryVersion::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
