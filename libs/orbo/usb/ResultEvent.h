/*
 * Adds a USBResult to the slot and stream of a USB event, held by value so that each clone has its
 * own.
 */
#pragma once

#include "orbo/usb/Event.h"
#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

// A USB event that carries the result of an operation.
class CResultEvent : public CEvent {
public:
    CResultEvent(wxEventType type = wxEVT_NULL, int slot = -1, CStreamDuplex* source = nullptr,
                 const USBResult& result = USBResult())
        : CEvent(type, slot, source), m_result(result)
    {
    }
    ~CResultEvent() override = default;

    // Event queues keep a clone, so a derived class with more data must override this again.
    wxEvent* Clone() const override { return new CResultEvent(*this); }

    const USBResult& GetResult() const { return m_result; }

protected:
    CResultEvent(const CResultEvent&) = default;

private:
    USBResult m_result;
};

}  // namespace Orbo::USB
