/*
 * Encodes and decodes the answer to a begin request, with a result of 32 bits as its whole body.
 */
#include "talq/protocol/ui/AckBegin.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::UI {

std::uint32_t CAckBegin::Write(CBitStreamO& stream)
{
    // The result goes out through Write32 rather than the field codec, so no midi flag is needed.
    WriteHeader(stream, kId, nullptr);
    stream.Write32(result);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CAckBegin::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    result = stream.Read32();
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::UI
