#pragma once

// Asks for length bytes of memory at address; answered by CAckMemDump.

#include "talq/protocol/it/MemRangeBase.h"

namespace Talq::Protocol::IT {

class CReqMemDump : public CMemRangeBase {
public:
    static constexpr std::uint32_t kId = 14;

    explicit CReqMemDump(Port::CProtocolBase* protocol) : CMemRangeBase(protocol, kId) {}
};

}  // namespace Talq::Protocol::IT
