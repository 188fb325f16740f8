#pragma once

// Base of the USB layer's events: the slot concerned, the stream that posted
// the event (none for the factory's events), a text and, for the factory's
// notices, the path of the device concerned: a queued notice about slot n
// is about the device with that path, which may have left the slot by the
// time it is handled (compare with CUSBMan::GetDevicePath).

#include <cstdint>
#include <string>

#include <wx/event.h>
#include <wx/string.h>

namespace Orbo::USB {

class CStreamDuplex;

class CEvent : public wxEvent {
public:
    CEvent(wxEventType type = wxEVT_NULL, int slot = -1, CStreamDuplex* source = nullptr,
           const wxString& text = wxString(), const std::string& path = std::string())
        : wxEvent(0, type), m_slot(slot), m_source(source), m_text(text), m_path(path)
    {
    }
    ~CEvent() override = default;

    wxEvent* Clone() const override { return new CEvent(*this); }

    // 255 (kNoSlot) when the notice concerns no slot (a device waiting for
    // one, an error of the bus).
    uint8_t GetSlot() const { return static_cast<uint8_t>(m_slot); }
    const wxString& GetText() const { return m_text; }
    // The device's path for the factory's notices; empty otherwise.
    const std::string& GetPath() const { return m_path; }
    CStreamDuplex* GetSource() const { return m_source; }

protected:
    // Queued copies may be handled on another thread than the one that made
    // them: the text must share no buffer with the original.
    CEvent(const CEvent& other)
        : wxEvent(other), m_slot(other.m_slot), m_source(other.m_source),
          m_text(other.m_text.Clone()), m_path(other.m_path)
    {
    }

private:
    int m_slot;
    CStreamDuplex* m_source;
    wxString m_text;
    std::string m_path;
};

}  // namespace Orbo::USB
