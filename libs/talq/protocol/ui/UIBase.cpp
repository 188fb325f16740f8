/*
 * Picks the handler for a received message by its id. Decode checks the version, then gives the
 * stream to ReadAndHandle with a handler; that member pointer is the one argument that differs
 * between the cases, so it ties an id to its message class.
 */
#include "talq/protocol/ui/UIBase.h"

#include "talq/port/Dispatch.h"

namespace Talq::Protocol::UI {

void CUIBase::Decode(CBitStreamI& stream, const Port::MsgHeader& header)
{
    using Port::ReadAndHandle;
    // Tested first so that no body of another version is read with this layout.
    if (header.version != kVersion)
        return;
    switch (header.msgId) {
    case CReqBegin::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnReqBegin);
    case CAckBegin::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnAckBegin);
    case CReqEnd::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnReqEnd);
    case CAckEnd::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnAckEnd);
    case CQryInfo::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnQryInfo);
    case CRpyInfo::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnRpyInfo);
    case CReqText::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnReqText);
    case CReqProgress::kId:
        return ReadAndHandle(this, stream, &CUIBase::OnReqProgress);
    default:
        return;
    }
}

}  // namespace Talq::Protocol::UI
