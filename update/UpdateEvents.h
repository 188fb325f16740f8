#pragma once

// The engine's followers as one: every event goes to each, in the order
// they were added (the record before the front end that added it). It keeps
// the last text, which a run's end carries.

#include <vector>

#include "update/UpdateObserver.h"

class CUpdateEvents : public IUpdateObserver {
public:
    // Not owned; each must outlive its membership.
    void Add(IUpdateObserver* observer);
    void Remove(IUpdateObserver* observer);

    const CShownText& LastText() const { return m_lastText; }

    void ContainerAccepted(int version, int build) override;
    void InstrumentIdentified(const InstrumentIdentity& instrument) override;
    void ReadyChanged(bool ready) override;
    void TextShown(const CShownText& text) override;
    void DetailNoted(const wxString& detail) override;
    void ProgressChanged(int percent) override;
    void RunStarted(int version, int build) override;
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override;

private:
    // By index: a follower may leave (or another join) while it is told.
    template <typename Call>
    void Each(Call call)
    {
        for (std::size_t i = 0; i < m_observers.size(); ++i)
            call(*m_observers[i]);
    }

    std::vector<IUpdateObserver*> m_observers;
    CShownText m_lastText;
};
