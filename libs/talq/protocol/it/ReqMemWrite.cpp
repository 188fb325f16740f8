/*
 * Decides whether a memory write carries param, judging by the protocol object's version.
 */
#include "talq/protocol/it/ReqMemWrite.h"

#include "talq/port/ProtocolBase.h"

namespace Talq::Protocol::IT {

bool CReqMemWrite::HasParam() const
{
    // Without a protocol object param is left out, as it is for version 0; version 1 includes it.
    return m_protocol && m_protocol->GetVersion() >= kParamFromVersion;
}

}  // namespace Talq::Protocol::IT
