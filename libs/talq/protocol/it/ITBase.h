#pragma once

// Dispatcher of the image-transfer protocol (id 2): turns a received IT
// frame of version 0 to 4 into a call of the handler of its message class.
// The object's own version (the one the instrument reported for protocol
// 2) goes out in every frame and decides the layout of CReqMemWrite and
// CRpyInfo, whatever version a received frame carries. Unknown versions and
// message ids are dropped, as is a message whose frame ends before it
// does. Handlers run inside the port's Receive; the message, and any block
// it points to, is valid only during the call.

#include "talq/port/ProtocolBase.h"
#include "talq/protocol/it/AckErase.h"
#include "talq/protocol/it/AckIdentify.h"
#include "talq/protocol/it/AckMemDump.h"
#include "talq/protocol/it/AckMemWrite.h"
#include "talq/protocol/it/AckReset.h"
#include "talq/protocol/it/AckUpdRefChecksum.h"
#include "talq/protocol/it/AckXfrBegin.h"
#include "talq/protocol/it/AckXfrData.h"
#include "talq/protocol/it/AckXfrEnd.h"
#include "talq/protocol/it/QryInfo.h"
#include "talq/protocol/it/ReqChecksum.h"
#include "talq/protocol/it/ReqErase.h"
#include "talq/protocol/it/ReqIdentify.h"
#include "talq/protocol/it/ReqMemDump.h"
#include "talq/protocol/it/ReqMemWrite.h"
#include "talq/protocol/it/ReqReset.h"
#include "talq/protocol/it/ReqUpdRefChecksum.h"
#include "talq/protocol/it/ReqXfrBegin.h"
#include "talq/protocol/it/ReqXfrData.h"
#include "talq/protocol/it/ReqXfrEnd.h"
#include "talq/protocol/it/RpyChecksum.h"
#include "talq/protocol/it/RpyInfo.h"

namespace Talq::Protocol::IT {

class CITBase : public Port::CProtocolBase {
public:
    static constexpr std::uint32_t kProtocolId = 2;
    static constexpr std::uint32_t kMaxVersion = 4;

    CITBase(Port::CPortBase* port, std::uint32_t version) : CProtocolBase(port, version) {}

    void Decode(CBitStreamI& stream, const Port::MsgHeader& header) override;
    std::uint32_t GetProtocolId() const override { return kProtocolId; }

    virtual void OnReqIdentify(const CReqIdentify& msg) = 0;
    virtual void OnReqUpdRefChecksum(const CReqUpdRefChecksum& msg) = 0;
    virtual void OnReqChecksum(const CReqChecksum& msg) = 0;
    virtual void OnReqMemWrite(const CReqMemWrite& msg) = 0;
    virtual void OnReqMemDump(const CReqMemDump& msg) = 0;
    virtual void OnReqReset(const CReqReset& msg) = 0;
    virtual void OnReqErase(const CReqErase& msg) = 0;
    virtual void OnReqXfrEnd(const CReqXfrEnd& msg) = 0;
    virtual void OnReqXfrData(const CReqXfrData& msg) = 0;
    virtual void OnReqXfrBegin(const CReqXfrBegin& msg) = 0;
    virtual void OnQryInfo(const CQryInfo& msg) = 0;
    virtual void OnAckIdentify(const CAckIdentify& msg) = 0;
    virtual void OnAckUpdRefChecksum(const CAckUpdRefChecksum& msg) = 0;
    virtual void OnRpyChecksum(const CRpyChecksum& msg) = 0;
    virtual void OnAckMemWrite(const CAckMemWrite& msg) = 0;
    virtual void OnAckMemDump(const CAckMemDump& msg) = 0;
    virtual void OnAckReset(const CAckReset& msg) = 0;
    virtual void OnAckErase(const CAckErase& msg) = 0;
    virtual void OnAckXfrEnd(const CAckXfrEnd& msg) = 0;
    virtual void OnAckXfrData(const CAckXfrData& msg) = 0;
    virtual void OnAckXfrBegin(const CAckXfrBegin& msg) = 0;
    virtual void OnRpyInfo(const CRpyInfo& msg) = 0;
};

}  // namespace Talq::Protocol::IT
