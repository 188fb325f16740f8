#pragma once

// The protocol that stands in every empty slot of a port: id 0, no port,
// version 0; it drops every frame and ignores every notice.

#include "talq/port/ProtocolBase.h"

namespace Talq::Port {

class CProtocolDummy : public CProtocolBase {
public:
    CProtocolDummy() : CProtocolBase(nullptr, 0) {}

    void Decode(CBitStreamI& stream, const MsgHeader& header) override;
    std::uint32_t GetProtocolId() const override { return 0; }

    // The one instance, built on first use and never destroyed, so that it
    // outlives every port. It holds no state: any thread may use it.
    static CProtocolDummy& Instance();
};

}  // namespace Talq::Port
