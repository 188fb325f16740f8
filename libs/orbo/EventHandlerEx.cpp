#include "orbo/EventHandlerEx.h"

#include <wx/object.h>

namespace Orbo {
namespace {

// A window takes no part in wxEvtHandler's own chain links (it asserts when
// asked to): it may end a chain, but its back link is never set.
// The window class is looked up by name: this library runs without the
// toolkit's GUI part too (the command line), and then there are no windows.
bool IsWindow(const wxEvtHandler& handler)
{
    static const wxClassInfo* const window = wxClassInfo::FindClass("wxWindow");
    return window && handler.IsKindOf(window);
}

void SetPrevious(wxEvtHandler* handler, wxEvtHandler* previous)
{
    if (handler && !IsWindow(*handler))
        handler->SetPreviousHandler(previous);
}

}  // namespace

CEventHandlerEx::~CEventHandlerEx() = default;

void CEventHandlerEx::PostEvent(wxEvent& event)
{
    event.SetId(m_eventId);
    wxEvtHandler* target = m_eventTarget.load();
    (target ? target : this)->AddPendingEvent(event);
}

void CEventHandlerEx::PostOwnedEvent(wxEvent* event)
{
    event->SetId(m_eventId);
    wxEvtHandler* target = m_eventTarget.load();
    (target ? target : this)->QueueEvent(event);
}

void CEventHandlerEx::PushHandler(CEventHandlerEx* owner, wxEvtHandler* handler)
{
    wxEvtHandler* next = owner->GetTarget() ? owner->GetTarget() : owner;
    handler->SetNextHandler(next);
    SetPrevious(next, handler);
    owner->SetTarget(handler);
}

bool CEventHandlerEx::RemoveHandler(CEventHandlerEx* owner, wxEvtHandler* handler)
{
    wxEvtHandler* previous = nullptr;
    wxEvtHandler* h = owner->GetTarget() ? owner->GetTarget() : owner;
    while (h && h != handler) {
        previous = h;
        h = h->GetNextHandler();
    }
    if (!h)
        return false;
    wxEvtHandler* next = handler->GetNextHandler();
    if (previous)
        previous->SetNextHandler(next);
    else
        owner->SetTarget(next);
    SetPrevious(next, previous);
    handler->SetNextHandler(nullptr);
    SetPrevious(handler, nullptr);
    return true;
}

}  // namespace Orbo
