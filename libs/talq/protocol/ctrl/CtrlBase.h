#pragma once

// Dispatcher of the control protocol (id 7, version 0): turns a received
// Ctrl frame into a call of the handler of its message class. Frames of
// another version or an unknown message id are dropped, as is a message
// whose frame ends before it does. Handlers run inside the port's Receive;
// the message is valid only during the call.

#include "talq/port/ProtocolBase.h"
#include "talq/protocol/ctrl/AckSetSerial.h"
#include "talq/protocol/ctrl/QryProtocol.h"
#include "talq/protocol/ctrl/QryVersion.h"
#include "talq/protocol/ctrl/QryVersionSpec.h"
#include "talq/protocol/ctrl/ReqBoot.h"
#include "talq/protocol/ctrl/ReqReboot.h"
#include "talq/protocol/ctrl/ReqSetSerial.h"
#include "talq/protocol/ctrl/RpyProtocol.h"
#include "talq/protocol/ctrl/RpyVersion.h"
#include "talq/protocol/ctrl/RpyVersionSpec.h"

namespace Talq::Protocol::Ctrl {

class CCtrlBase : public Port::CProtocolBase {
public:
    static constexpr std::uint32_t kProtocolId = 7;
    static constexpr std::uint32_t kVersion = 0;

    explicit CCtrlBase(Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

    void Decode(CBitStreamI& stream, const Port::MsgHeader& header) override;
    std::uint32_t GetProtocolId() const override { return kProtocolId; }

    virtual void OnReqSetSerial(const CReqSetSerial& msg) = 0;
    virtual void OnQryVersionSpec(const CQryVersionSpec& msg) = 0;
    virtual void OnReqBoot(const CReqBoot& msg) = 0;
    virtual void OnReqReboot(const CReqReboot& msg) = 0;
    virtual void OnQryProtocol(const CQryProtocol& msg) = 0;
    virtual void OnQryVersion(const CQryVersion& msg) = 0;
    virtual void OnAckSetSerial(const CAckSetSerial& msg) = 0;
    virtual void OnRpyVersionSpec(const CRpyVersionSpec& msg) = 0;
    virtual void OnRpyProtocol(const CRpyProtocol& msg) = 0;
    virtual void OnRpyVersion(const CRpyVersion& msg) = 0;
};

}  // namespace Talq::Protocol::Ctrl
