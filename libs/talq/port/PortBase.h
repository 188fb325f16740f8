#pragma once

// A port: 16 protocol slots indexed by protocol id, the header of the frame
// under dispatch, and the frame format that concrete ports supply. Empty
// slots hold CProtocolDummy::Instance(), never null; the port owns none of
// its protocols.
//
// Everything runs on the thread that runs the port (the GUI thread in the
// updater); nothing locks.

#include <cstdint>

#include <wx/string.h>

#include "talq/port/MsgHeader.h"
#include "talq/port/PortError.h"

namespace Talq {
class CBitStreamI;
class CBitStreamO;
}  // namespace Talq

namespace Talq::Port {

class CProtocolBase;

class CPortBase {
public:
    static constexpr std::uint32_t kProtocolSlots = 16;

    CPortBase();
    virtual ~CPortBase() = default;

    CPortBase(const CPortBase&) = delete;
    CPortBase& operator=(const CPortBase&) = delete;

    // Puts p into the slot of its id, replacing whatever stood there.
    virtual void RegisterProtocol(CProtocolBase* p);
    // Empties the slot of p's id, whichever protocol stood there.
    virtual void UnregisterProtocol(CProtocolBase* p);

    // Checks and dispatches one received frame; 0, or an error code
    // (PortErrorCode) with nothing dispatched.
    virtual int Receive(CBitStreamI& stream) = 0;
    virtual int Write(CBitStreamO& stream) = 0;
    // Transmits the first GetPos() / 8 bytes of stream for protocol.
    virtual int Send(CProtocolBase* protocol, CBitStreamO& stream) = 0;
    virtual std::uint32_t GetHeaderSize() const = 0;
    virtual std::uint32_t GetTrailerSize() const = 0;
    virtual std::uint32_t GetMaxMessageSize() const = 0;
    // Texts of the concrete port's own codes (8 and above).
    virtual wxString GetPortErrorText(const PortError& error) const = 0;
    virtual void ReadHeader(CProtocolBase* protocol, CBitStreamI& stream, std::uint32_t msgId,
                            MsgHeader* out) = 0;
    virtual void WriteHeader(CProtocolBase* protocol, CBitStreamO& stream, std::uint32_t msgId,
                             bool* midi) = 0;
    virtual void ReadTrailer(CProtocolBase* protocol, CBitStreamI& stream) = 0;
    virtual void WriteTrailer(CProtocolBase* protocol, CBitStreamO& stream) = 0;

    // The fixed text of codes 1 to 7, GetPortErrorText for the others.
    wxString GetErrorText(const PortError& error) const;
    // The fixed text of codes 1 to 7, empty for the others.
    static wxString GetLayerErrorText(int code);

    bool IsRegistered(const CProtocolBase* p) const;
    // Tell every slot in slot order (empty slots ignore it). A protocol may
    // unregister or delete protocols from within the call.
    void NotifyConnect();
    void NotifyDisconnect();
    void NotifyError(const PortError& error);

protected:
    CProtocolBase* m_protocols[kProtocolSlots];
    MsgHeader m_current;  // header of the frame under dispatch
};

}  // namespace Talq::Port
