#pragma once

// The protocols the instrument speaks, with their versions, indexed by
// protocol id. On the wire: a count byte, then an id byte and a version
// byte for each protocol. Pairs with an id above 15 are skipped; a later
// pair for the same id wins.

#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::Ctrl {

class CRpyProtocol : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 3;
    static constexpr std::uint32_t kProtocols = 16;

    explicit CRpyProtocol(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    // False and 0 for ids outside 0 to 15.
    bool IsSupported(std::uint32_t id) const { return id < kProtocols && supported[id]; }
    int GetProtocolVersion(std::uint32_t id) const { return id < kProtocols ? version[id] : 0; }

    bool supported[kProtocols] = {};
    int version[kProtocols] = {};
};

}  // namespace Talq::Protocol::Ctrl
