/*
 * Passes each event on by calling the followers one after another on the caller's stack, so an
 * event is finished when the last of them returns. The list holds bare pointers, and a shown text
 * is the one event that also leaves something behind here.
 */
#include "update/UpdateEvents.h"

#include <algorithm>

void CUpdateEvents::Add(IUpdateObserver* observer)
{
    // Null and a follower already listed are ignored, so adding one twice does not deliver its
    // events twice.
    if (observer && std::find(m_observers.begin(), m_observers.end(), observer) == m_observers.end())
        m_observers.push_back(observer);
}

void CUpdateEvents::Remove(IUpdateObserver* observer)
{
    std::erase(m_observers, observer);
}

void CUpdateEvents::ContainerAccepted(int version, int build)
{
    Each([&](IUpdateObserver& o) { o.ContainerAccepted(version, build); });
}

void CUpdateEvents::InstrumentIdentified(const InstrumentIdentity& instrument)
{
    Each([&](IUpdateObserver& o) { o.InstrumentIdentified(instrument); });
}

void CUpdateEvents::ReadyChanged(bool ready)
{
    Each([&](IUpdateObserver& o) { o.ReadyChanged(ready); });
}

void CUpdateEvents::TextShown(const CShownText& text)
{
    // Stored before the followers are told, so LastText already gives the new text inside their
    // calls.
    m_lastText = text;
    Each([&](IUpdateObserver& o) { o.TextShown(text); });
}

void CUpdateEvents::DetailNoted(const wxString& detail)
{
    Each([&](IUpdateObserver& o) { o.DetailNoted(detail); });
}

void CUpdateEvents::ProgressChanged(int percent)
{
    Each([&](IUpdateObserver& o) { o.ProgressChanged(percent); });
}

void CUpdateEvents::RunStarted(int version, int build)
{
    Each([&](IUpdateObserver& o) { o.RunStarted(version, build); });
}

void CUpdateEvents::RunEnded(UpdateOutcome outcome, const CShownText& text)
{
    Each([&](IUpdateObserver& o) { o.RunEnded(outcome, text); });
}
