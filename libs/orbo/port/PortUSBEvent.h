#pragma once

// The USB port's notices to its window: connected, disconnected, a failure,
// and the instrument held by another program (with its slot).

#include <wx/event.h>
#include <wx/string.h>

namespace Orbo::Port {

class CPortUSBEvent : public wxEvent {
public:
    CPortUSBEvent(wxEventType type = wxEVT_NULL, const wxString& text = wxString())
        : wxEvent(0, type), m_text(text)
    {
    }
    ~CPortUSBEvent() override = default;

    wxEvent* Clone() const override { return new CPortUSBEvent(*this); }

    // What an error comes from: the device has left (unplugged, or its
    // interface no longer served), another program holds it (the port
    // retries and tells so itself), or a fault of the device or the link.
    enum class Cause { Fault, DeviceGone, HeldByOther };

    const wxString& GetText() const { return m_text; }
    Cause GetCause() const { return m_cause; }
    void SetCause(Cause cause) { m_cause = cause; }

protected:
    // A queued copy shares no text buffer with the original.
    CPortUSBEvent(const CPortUSBEvent& other)
        : wxEvent(other), m_text(other.m_text.Clone()), m_cause(other.m_cause)
    {
    }

private:
    wxString m_text;
    Cause m_cause = Cause::Fault;
};

class CPortUSBEventEx : public CPortUSBEvent {
public:
    CPortUSBEventEx(wxEventType type = wxEVT_NULL, const wxString& text = wxString(),
                    int slot = -1)
        : CPortUSBEvent(type, text), m_slot(slot)
    {
    }
    ~CPortUSBEventEx() override = default;

    wxEvent* Clone() const override { return new CPortUSBEventEx(*this); }

    int GetSlot() const { return m_slot; }

protected:
    CPortUSBEventEx(const CPortUSBEventEx&) = default;

private:
    int m_slot;
};

}  // namespace Orbo::Port
