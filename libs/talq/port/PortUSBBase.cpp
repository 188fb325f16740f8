/*
 * Checks and routes received USB frames and frames outgoing ones. On receipt the header is parsed
 * once into m_current, and messages copy it from there. On sending, WriteHeader skips the length
 * field and WriteTrailer fills it in once the body is written.
 */
#include "talq/port/PortUSBBase.h"

#include "talq/port/Crc16.h"
#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Port {

int CPortUSBBase::Receive(CBitStreamI& stream)
{
    const std::uint32_t n = stream.GetSize() / 8;
    // Nothing is read from a frame too short to hold its header and check
    // value.
    if (n < kMinFrameSize)
        return kBufferSizeError;
    stream.SetPos(0);
    if (stream.Read32() != n)
        return kBufferSizeError;
    // The position stays behind the length field, ready for the protocol id. In an 18-byte frame
    // the check value starts at bit 128.
    const std::uint32_t check = stream.PeekBitsAt((n - kTrailerSize) * 8, 16);
    if (check != Crc16(stream.GetBuffer(), n - kTrailerSize))
        return kMessageCrcError;
    const std::uint32_t protocolId = stream.Read32();
    if (protocolId >= kProtocolSlots)
        return kUnknownProtocol;
    const std::uint32_t version = stream.Read32();
    const std::uint32_t msgId = stream.Read32();
    // Must be set before Decode, since the message read there gets its header from m_current
    // through ReadHeader.
    m_current = MsgHeader{protocolId, version, msgId, false, n - kMinFrameSize};
    m_protocols[protocolId]->Decode(stream, m_current);
    return 0;
}

void CPortUSBBase::ReadHeader(CProtocolBase*, CBitStreamI&, std::uint32_t, MsgHeader* out)
{
    if (out)
        *out = m_current;
}

void CPortUSBBase::WriteHeader(CProtocolBase* protocol, CBitStreamO& stream, std::uint32_t msgId,
                               bool* midi)
{
    stream.SetPos(32);
    stream.Write32(protocol->GetProtocolId());
    stream.Write32(protocol->GetVersion());
    stream.Write32(msgId);
    if (midi)
        *midi = false;
}

void CPortUSBBase::ReadTrailer(CProtocolBase*, CBitStreamI& stream)
{
    stream.Read16();
}

void CPortUSBBase::WriteTrailer(CProtocolBase*, CBitStreamO& stream)
{
    const std::uint32_t n = stream.GetPos() / 8;
    // The length goes in before the check value, which covers it: with a one-byte body n is 17,
    // the field gets 19 and the CRC runs over 17 bytes.
    stream.WriteBitsAt(0, n + kTrailerSize, 32);
    if (stream.Failed())
        return;
    stream.Write16(Crc16(stream.GetBuffer(), n));
}

}  // namespace Talq::Port
