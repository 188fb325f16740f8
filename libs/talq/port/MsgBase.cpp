/*
 * Links a message to the port of its protocol, which writes and reads the frame's header and
 * trailer. Without a protocol or port the stream is marked failed instead, so callers such as
 * CFieldMsg run straight through and the outcome is judged from the stream at the end.
 */
#include "talq/port/MsgBase.h"

#include "talq/port/PortBase.h"
#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Port {

void CMsgBase::WriteHeader(CBitStreamO& stream, std::uint32_t msgId, bool* midi)
{
    if (midi)
        *midi = false;
    CPortBase* port = m_protocol ? m_protocol->GetPort() : nullptr;
    if (!port) {
        stream.SetFailed();
        return;
    }
    port->WriteHeader(m_protocol, stream, msgId, midi);
}

void CMsgBase::WriteTrailer(CBitStreamO& stream)
{
    CPortBase* port = m_protocol ? m_protocol->GetPort() : nullptr;
    if (!port) {
        stream.SetFailed();
        return;
    }
    port->WriteTrailer(m_protocol, stream);
}

void CMsgBase::ReadHeader(CBitStreamI& stream, std::uint32_t msgId, MsgHeader* out)
{
    // Reset before the port lookup: CFieldMsg::Read uses header.midi even when this call fails.
    if (out)
        *out = MsgHeader{};
    CPortBase* port = m_protocol ? m_protocol->GetPort() : nullptr;
    if (!port) {
        stream.SetFailed();
        return;
    }
    port->ReadHeader(m_protocol, stream, msgId, out);
}

void CMsgBase::ReadTrailer(CBitStreamI& stream)
{
    CPortBase* port = m_protocol ? m_protocol->GetPort() : nullptr;
    if (!port) {
        stream.SetFailed();
        return;
    }
    port->ReadTrailer(m_protocol, stream);
}

bool CMsgBase::RequireBody(CBitStreamI& stream, std::uint64_t bytes)
{
    CPortBase* port = m_protocol ? m_protocol->GetPort() : nullptr;
    const std::uint64_t trailer = port ? port->GetTrailerSize() : 0;
    // The trailer must fit too: with a 2-byte trailer, 10 body bytes need 12 left, and 11 fail the
    // stream.
    if (stream.Failed() || std::uint64_t(stream.BytesLeft()) < bytes + trailer) {
        stream.SetFailed();
        return false;
    }
    return true;
}

std::uint32_t CMsgBase::FrameLength(const CBitStreamO& stream)
{
    return stream.Failed() ? 0 : stream.GetPos() / 8;
}

std::uint32_t CMsgBase::BytesRead(const CBitStreamI& stream)
{
    // Position is in bits: 96 gives 12. Unlike FrameLength, a failed stream does not give 0, so
    // ReadAndHandle asks Failed().
    return stream.GetPos() / 8;
}

}  // namespace Talq::Port
