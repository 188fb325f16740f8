#pragma once

// Base of the USB layer's events: the slot concerned, the stream that posted
// the event (none for the factory's events) and a text.

#include <cstdint>

#include <wx/event.h>
#include <wx/string.h>

namespace Orbo::USB {

class CStreamDuplex;

class CEvent : public wxEvent {
public:
    CEvent(wxEventType type = wxEVT_NULL, int slot = -1, CStreamDuplex* source = nullptr,
           const wxString& text = wxString())
        : wxEvent(0, type), m_slot(slot), m_source(source), m_text(text)
    {
    }
    ~CEvent() override = default;

    wxEvent* Clone() const override { return new CEvent(*this); }

    uint8_t GetSlot() const { return static_cast<uint8_t>(m_slot); }
    const wxString& GetText() const { return m_text; }
    CStreamDuplex* GetSource() const { return m_source; }

protected:
    // Queued copies may be handled on another thread than the one that made
    // them: the text must share no buffer with the original.
    CEvent(const CEvent& other)
        : wxEvent(other), m_slot(other.m_slot), m_source(other.m_source),
          m_text(other.m_text.Clone())
    {
    }

private:
    int m_slot;
    CStreamDuplex* m_source;
    wxString m_text;
};

}  // namespace Orbo::USB
