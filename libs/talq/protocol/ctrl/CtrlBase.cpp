/*
 * Routes a control frame to its handler by message id. The port has already consumed the header,
 * so the stream stands at the body and each message takes the header from the port's record.
 */
#include "talq/protocol/ctrl/CtrlBase.h"

#include "talq/port/Dispatch.h"

namespace Talq::Protocol::Ctrl {

void CCtrlBase::Decode(CBitStreamI& stream, const Port::MsgHeader& header)
{
    using Port::ReadAndHandle;
    // Checked before the id, so that a body of another version is never read with this version's
    // field layout.
    if (header.version != kVersion)
        return;
    // The id decides which fields are read from the body, so each case must name the handler of
    // the same message class.
    switch (header.msgId) {
    case CQryVersion::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnQryVersion);
    case CRpyVersion::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnRpyVersion);
    case CQryProtocol::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnQryProtocol);
    case CRpyProtocol::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnRpyProtocol);
    case CReqReboot::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnReqReboot);
    case CReqBoot::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnReqBoot);
    case CQryVersionSpec::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnQryVersionSpec);
    case CRpyVersionSpec::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnRpyVersionSpec);
    case CReqSetSerial::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnReqSetSerial);
    case CAckSetSerial::kId:
        return ReadAndHandle(this, stream, &CCtrlBase::OnAckSetSerial);
    default:
        return;
    }
}

}  // namespace Talq::Protocol::Ctrl
