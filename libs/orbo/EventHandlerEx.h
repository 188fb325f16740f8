#pragma once

// Event-handler base of the USB factory, its streams and the USB port: posts
// its events, with its own id, to a target handler (itself when none), and
// links handlers into an owner's chain.

#include <atomic>

#include <wx/event.h>

namespace Orbo {

class CEventHandlerEx : public wxEvtHandler {
public:
    explicit CEventHandlerEx(int id) : m_eventId(id) {}
    ~CEventHandlerEx() override;

    // Sets the event's id to this handler's id and queues a copy of it at the
    // target. Safe on any thread.
    void PostEvent(wxEvent& event);
    // As PostEvent, but hands over an event made on the heap instead of
    // copying it (saves a copy of a large transfer). Safe on any thread.
    void PostOwnedEvent(wxEvent* event);

    void SetTarget(wxEvtHandler* target) { m_eventTarget.store(target); }
    wxEvtHandler* GetTarget() const { return m_eventTarget.load(); }
    int GetId() const { return m_eventId; }

    // GUI thread: puts handler at the head of owner's chain, in front of the
    // owner's current target (or the owner itself).
    static void PushHandler(CEventHandlerEx* owner, wxEvtHandler* handler);
    // GUI thread: unlinks handler from owner's chain; false when it is not
    // in it.
    static bool RemoveHandler(CEventHandlerEx* owner, wxEvtHandler* handler);

private:
    // Read by worker threads when they post, written on the GUI thread.
    std::atomic<wxEvtHandler*> m_eventTarget{nullptr};
    int m_eventId;
};

}  // namespace Orbo
