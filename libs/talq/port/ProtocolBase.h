#pragma once

// A protocol object: a protocol id and the version it sends, decoding of its
// frames into messages, and the notices of its port. Family dispatchers
// derive from it and add one handler per message class; protocol drivers
// derive from those.
//
// All calls come on the thread that runs the port (the GUI thread in the
// updater).

#include <cstdint>

#include <wx/string.h>

#include "talq/port/MsgHeader.h"
#include "talq/port/PortError.h"

namespace Talq {
class CBitStreamI;
class CBitStreamO;
}  // namespace Talq

namespace Talq::Port {

class CPortBase;

class CProtocolBase {
public:
    // port may be null for an object that never sends.
    CProtocolBase(CPortBase* port, std::uint32_t version) : m_version(version), m_port(port) {}
    virtual ~CProtocolBase() = default;

    CProtocolBase(const CProtocolBase&) = delete;
    CProtocolBase& operator=(const CProtocolBase&) = delete;

    // An asynchronous write of one of this protocol's frames has completed.
    virtual void OnSent(int writeId);
    // One received frame of this protocol, the stream at its first body byte.
    virtual void Decode(CBitStreamI& stream, const MsgHeader& header) = 0;
    virtual void OnConnect();
    virtual void OnDisconnect();
    virtual void OnError(const PortError& error);
    virtual std::uint32_t GetProtocolId() const = 0;

    // Hands the frame written into stream to the port. A stream that
    // overran its buffer holds no valid frame: it is not sent, and the
    // result is kSendFailed. Without a port, kPortFailure.
    int Send(CBitStreamO& stream);
    wxString GetErrorText(const PortError& error) const;
    std::uint32_t GetVersion() const { return m_version; }
    CPortBase* GetPort() const { return m_port; }

protected:
    std::uint32_t m_version;
    CPortBase* m_port;  // not owned
};

}  // namespace Talq::Port
