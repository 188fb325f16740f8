/*
 * Supplies the shared do-nothing protocol; the local static makes its first construction
 * thread-safe.
 */
#include "talq/port/ProtocolDummy.h"

namespace Talq::Port {

void CProtocolDummy::Decode(CBitStreamI&, const MsgHeader&)
{
}

CProtocolDummy& CProtocolDummy::Instance()
{
    static CProtocolDummy* const instance = new CProtocolDummy();
    return *instance;
}

}  // namespace Talq::Port
