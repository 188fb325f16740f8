#pragma once

// What the update engine tells whoever follows it: the window, the command
// line, the record of updates. Structured events, in the order they
// happen, all on the GUI thread; each follower turns them into its own
// output and none reads another's output back.

#include <wx/string.h>

#include "update/ShownText.h"

#include "update/InstrumentIdentity.h"

// How a run ended. A run that failed for any other reason (the instrument
// refused a step, the version after the restart differs) is Failed.
enum class UpdateOutcome {
    Verified,     // the instrument came back with the carried version
    Failed,
    LostContact,  // the instrument went, or its reads failed, mid-run
    TimedOut,     // a reply did not come in time
};

class IUpdateObserver {
public:
    // The container passed the engine's checks; its first image holds this
    // version and build.
    virtual void ContainerAccepted(int version, int build) = 0;
    // An instrument connected: told once with what USB says of it (its
    // versions unknown, no summary), and again once the engine has read
    // its versions.
    virtual void InstrumentIdentified(const InstrumentIdentity& instrument) = 0;
    // An update may be started now (the window's button), or no longer.
    virtual void ReadyChanged(bool ready) = 0;
    // A text for the person: a step, a fact, or a failure ("ERROR: ...").
    // Each replaces the one before.
    virtual void TextShown(const CShownText& text) = 0;
    // What lies behind the last text for whoever debugs it (the port's own
    // words on a lost device): kept in the record, never shown.
    virtual void DetailNoted(const wxString& detail) = 0;
    // The transfer's progress, 0 to 100.
    virtual void ProgressChanged(int percent) = 0;
    // StartUpdate accepted the container, whose first image holds this
    // version and build, and is about to send its first query.
    virtual void RunStarted(int version, int build) = 0;
    // The engine left a busy state (a run, or the reading of versions on
    // connection) for good: verified, or halted. text is the last text
    // shown, the one that says why.
    virtual void RunEnded(UpdateOutcome outcome, const CShownText& text) = 0;
    virtual ~IUpdateObserver() = default;
};

// For a follower that wants only some of the events: the rest are let go.
class CUpdateObserverBase : public IUpdateObserver {
public:
    void ContainerAccepted(int, int) override {}
    void InstrumentIdentified(const InstrumentIdentity&) override {}
    void ReadyChanged(bool) override {}
    void TextShown(const CShownText&) override {}
    void DetailNoted(const wxString&) override {}
    void ProgressChanged(int) override {}
    void RunStarted(int, int) override {}
    void RunEnded(UpdateOutcome, const CShownText&) override {}
};
