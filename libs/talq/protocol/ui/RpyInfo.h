#pragma once

// What the display offers: a result (0 success) and up to 8 entries.
// Reading keeps min(count, 8) entries and sets count to that; a count that
// claims more entries than the frame holds drops the message. Writing sends
// count and min(count, 8) entries.

#include <cstdint>

#include "talq/port/MsgBase.h"
#include "talq/protocol/ui/UIInfoEntry.h"

namespace Talq::Protocol::UI {

class CRpyInfo : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 5;
    static constexpr std::uint32_t kMaxEntries = 8;

    explicit CRpyInfo(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    std::uint32_t result = 0;
    std::uint32_t count = 0;
    UIInfoEntry entries[kMaxEntries];
};

}  // namespace Talq::Protocol::UI
