#pragma once

// Base of every message. A message knows its id and fields and writes or
// reads its whole frame through a bit stream; header and trailer belong to
// the port of its protocol. Messages live on the stack of the code that
// sends or dispatches them. Most messages name their fields once and take
// Write and Read from CFieldMsg (FieldMsg.h).
//
// Write returns the frame length in bytes, or 0 when the frame did not fit
// the buffer (the stream has failed; nothing must be sent). Read returns the
// bytes consumed from the start of the frame; the stream has failed when the
// frame ended before the message did, and then the message must not be
// used.

#include <cstdint>

#include "talq/port/MsgHeader.h"

namespace Talq {
class CBitStreamI;
class CBitStreamO;
}  // namespace Talq

namespace Talq::Port {

class CProtocolBase;

class CMsgBase {
public:
    explicit CMsgBase(CProtocolBase* protocol) : m_protocol(protocol) {}
    virtual ~CMsgBase() = default;

    virtual std::uint32_t Write(CBitStreamO& stream) = 0;
    virtual std::uint32_t Read(CBitStreamI& stream) = 0;

    CProtocolBase* GetProtocol() const { return m_protocol; }

    // These go to the port of the protocol. Without a port there is no
    // frame format: the stream is failed.
    void WriteHeader(CBitStreamO& stream, std::uint32_t msgId, bool* midi);
    void WriteTrailer(CBitStreamO& stream);
    void ReadHeader(CBitStreamI& stream, std::uint32_t msgId, MsgHeader* out);
    void ReadTrailer(CBitStreamI& stream);

protected:
    // For fields whose reader keeps less than the frame claims: true when
    // the frame holds bytes more body bytes before its trailer, else the
    // stream is failed and the message must be dropped.
    bool RequireBody(CBitStreamI& stream, std::uint64_t bytes);

    // The frame length, or 0 when the stream failed.
    static std::uint32_t FrameLength(const CBitStreamO& stream);
    static std::uint32_t BytesRead(const CBitStreamI& stream);

    CProtocolBase* m_protocol;  // not owned
};

}  // namespace Talq::Port
