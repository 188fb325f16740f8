/*
 * Converts between the tables indexed by protocol id and a counted list of id and version pairs.
 * Just the supported protocols are sent, in id order.
 */
#include "talq/protocol/ctrl/RpyProtocol.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CRpyProtocol::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    // The count is known only once the pairs are written.
    const std::uint32_t countPos = stream.GetPos();
    stream.Write8(0);
    std::uint32_t count = 0;
    for (std::uint32_t id = 0; id < kProtocols; ++id) {
        if (!supported[id])
            continue;
        stream.Write8(id);
        // One byte per version: 256 would go out as 0.
        stream.Write8(std::uint32_t(version[id]) & 0xFF);
        ++count;
    }
    // Fills in the placeholder: with protocols 0 and 7 supported, count is 2 and the body is 5
    // bytes.
    stream.WriteBitsAt(countPos, count, 8);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CRpyProtocol::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    // Clears marks left by an earlier read. The version entries are not reset, so one counts only
    // where supported is true.
    for (auto& s : supported)
        s = false;
    const std::uint32_t count = stream.Read8();
    // The count can claim up to 255 pairs; a failed stream ends the loop early.
    for (std::uint32_t i = 0; i < count && !stream.Failed(); ++i) {
        const std::uint32_t id = stream.Read8();
        const std::uint32_t v = stream.Read8();
        if (id < kProtocols) {
            supported[id] = true;
            version[id] = int(v);
        }
    }
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
