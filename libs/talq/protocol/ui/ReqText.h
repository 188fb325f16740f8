#pragma once

// Shows a text of at most 32 bytes on the display. Not acknowledged. The
// writer sends the first 32 bytes of a longer text; the reader keeps at
// most 32 bytes and drops the message when the frame holds fewer text
// bytes than its length field claims.

#include <cstddef>
#include <cstdint>

#include "talq/port/MsgBase.h"

namespace Talq::Protocol::UI {

class CReqText : public Port::CMsgBase {
public:
    static constexpr std::uint32_t kId = 6;
    static constexpr std::uint32_t kMaxText = 32;

    explicit CReqText(Port::CProtocolBase* protocol) : CMsgBase(protocol) {}

    std::uint32_t Write(CBitStreamO& stream) override;
    std::uint32_t Read(CBitStreamI& stream) override;

    // Keeps the first kMaxText bytes of bytes.
    void SetText(const char* bytes, std::size_t size);
    // The kept bytes, terminated by a 0 byte.
    const char* GetText() const { return text; }

    std::uint32_t option1 = 0;
    std::uint32_t option2 = 0;
    std::uint32_t option3 = 0;
    std::uint32_t length = 0;  // bytes in text, at most kMaxText
    char text[kMaxText + 1] = {};
};

}  // namespace Talq::Protocol::UI
