/*
 * Selects a handler from the message id in an already parsed header and leaves reading the body to
 * ReadAndHandle. The version is checked first, then a single switch pairs each id with one member
 * function. No state is kept between calls, so the order of requests and answers is not checked
 * here.
 */
#include "talq/protocol/it/ITBase.h"

#include "talq/port/Dispatch.h"

namespace Talq::Protocol::IT {

void CITBase::Decode(CBitStreamI& stream, const Port::MsgHeader& header)
{
    using Port::ReadAndHandle;
    // This tests the version in the received header, not the object's own: 4 passes, 5 returns
    // before the body is read.
    if (header.version > kMaxVersion)
        return;
    // Ids run from 0 to 21 in pairs, the even one going out as query or request and the next odd
    // one as its answer: 12 is CReqChecksum, 13 is CRpyChecksum. A new message needs a case here
    // as well as a handler.
    switch (header.msgId) {
    case CQryInfo::kId:
        // The message class is not named in the call; only the handler's parameter type tells it,
        // so the handler must match the case's id.
        return ReadAndHandle(this, stream, &CITBase::OnQryInfo);
    case CRpyInfo::kId:
        return ReadAndHandle(this, stream, &CITBase::OnRpyInfo);
    case CReqXfrBegin::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqXfrBegin);
    case CAckXfrBegin::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckXfrBegin);
    case CReqXfrData::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqXfrData);
    case CAckXfrData::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckXfrData);
    case CReqXfrEnd::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqXfrEnd);
    case CAckXfrEnd::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckXfrEnd);
    case CReqErase::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqErase);
    case CAckErase::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckErase);
    case CReqReset::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqReset);
    case CAckReset::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckReset);
    case CReqChecksum::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqChecksum);
    case CRpyChecksum::kId:
        return ReadAndHandle(this, stream, &CITBase::OnRpyChecksum);
    case CReqMemDump::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqMemDump);
    case CAckMemDump::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckMemDump);
    case CReqMemWrite::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqMemWrite);
    case CAckMemWrite::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckMemWrite);
    case CReqUpdRefChecksum::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqUpdRefChecksum);
    case CAckUpdRefChecksum::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckUpdRefChecksum);
    case CReqIdentify::kId:
        return ReadAndHandle(this, stream, &CITBase::OnReqIdentify);
    case CAckIdentify::kId:
        return ReadAndHandle(this, stream, &CITBase::OnAckIdentify);
    // An id such as 22 ends here with no handler called.
    default:
        return;
    }
}

}  // namespace Talq::Protocol::IT
