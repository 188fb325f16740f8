/*
 * Writes and reads a query without a body: the trailer follows the header directly, which makes an
 * 18-byte frame on the USB port.
 */
#include "talq/protocol/ctrl/QryProtocol.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CQryProtocol::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CQryProtocol::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
