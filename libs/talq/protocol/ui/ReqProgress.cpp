/*
 * Carries a progress report as four raw bytes between header and trailer. Nothing in the body
 * labels them, so Write and Read must keep the same order.
 */
#include "talq/protocol/ui/ReqProgress.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::UI {

std::uint32_t CReqProgress::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    stream.Write8(option1);
    stream.Write8(option2);
    stream.Write8(option3);
    // Write8 keeps the low 8 bits: 256 would go out as 0.
    stream.Write8(percent);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqProgress::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    option1 = stream.Read8();
    option2 = stream.Read8();
    option3 = stream.Read8();
    percent = stream.Read8();
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::UI
