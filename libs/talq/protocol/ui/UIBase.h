#pragma once

// Dispatcher of the display protocol (id 6, version 1): turns a received UI
// frame into a call of the handler of its message class. Frames of another
// version, message ids above 7 and messages whose frame ends before they do
// are dropped. Handlers run inside the port's Receive; the message is valid
// only during the call.

#include "talq/port/ProtocolBase.h"
#include "talq/protocol/ui/AckBegin.h"
#include "talq/protocol/ui/AckEnd.h"
#include "talq/protocol/ui/QryInfo.h"
#include "talq/protocol/ui/ReqBegin.h"
#include "talq/protocol/ui/ReqEnd.h"
#include "talq/protocol/ui/ReqProgress.h"
#include "talq/protocol/ui/ReqText.h"
#include "talq/protocol/ui/RpyInfo.h"

namespace Talq::Protocol::UI {

class CUIBase : public Port::CProtocolBase {
public:
    static constexpr std::uint32_t kProtocolId = 6;
    static constexpr std::uint32_t kVersion = 1;

    explicit CUIBase(Port::CPortBase* port) : CProtocolBase(port, kVersion) {}

    void Decode(CBitStreamI& stream, const Port::MsgHeader& header) override;
    std::uint32_t GetProtocolId() const override { return kProtocolId; }

    virtual void OnReqProgress(const CReqProgress& msg) = 0;
    virtual void OnReqText(const CReqText& msg) = 0;
    virtual void OnQryInfo(const CQryInfo& msg) = 0;
    virtual void OnReqEnd(const CReqEnd& msg) = 0;
    virtual void OnReqBegin(const CReqBegin& msg) = 0;
    virtual void OnRpyInfo(const CRpyInfo& msg) = 0;
    virtual void OnAckEnd(const CAckEnd& msg) = 0;
    virtual void OnAckBegin(const CAckBegin& msg) = 0;
};

}  // namespace Talq::Protocol::UI
