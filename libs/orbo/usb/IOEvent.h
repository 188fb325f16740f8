#pragma once

#include <memory>

#include "orbo/usb/ResultEvent.h"

namespace Orbo::USB {

// One completed transfer or interrupt packet. The bytes are either lent to
// the event, for as long as it is being handled (a stream hands its receive
// buffer so: no copy, no allocation per message), or owned by it. A copy of
// the event (Clone, and so every queued copy) owns a copy of the bytes: what
// a handler keeps stays valid.
class CIOEvent : public CResultEvent {
public:
    CIOEvent(wxEventType type = wxEVT_NULL, int slot = -1, CStreamDuplex* source = nullptr,
             const USBResult& result = USBResult())
        : CResultEvent(type, slot, source, result)
    {
    }
    ~CIOEvent() override = default;

    wxEvent* Clone() const override { return new CIOEvent(*this); }

    // Frees the old bytes and records the length; copies only when both the
    // pointer and the length are non-zero.
    void SetData(const uint8_t* data, int length);
    // Points at bytes that stay the caller's and outlive the handling of this
    // event; nothing is copied.
    void LendData(const uint8_t* data, int length);
    void SetTag(intptr_t tag) { m_tag = tag; }
    void SetWriteId(int id) { m_writeId = id; }

    const uint8_t* GetData() const { return m_bytes; }
    int GetLength() const { return m_length; }
    intptr_t GetTag() const { return m_tag; }
    int GetWriteId() const { return m_writeId; }

protected:
    CIOEvent(const CIOEvent& other);

private:
    std::unique_ptr<uint8_t[]> m_owned;
    const uint8_t* m_bytes = nullptr;  // m_owned's, or lent
    int m_length = 0;
    intptr_t m_tag = 0;
    int m_writeId = -1;
};

}  // namespace Orbo::USB
