#pragma once

// How an update run began and ended, for whatever keeps account of runs
// (the record of updates, the command line's exit code). The texts the
// user sees still come through IProgress; this adds only the facts.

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
    // StartUpdate accepted the container, whose first image holds this
    // version and build, and sent its first query.
    virtual void UpdateStarted(int version, int build) = 0;
    // The engine left a busy state (a run, or the reading of versions on
    // connection) for good: verified, or halted. Comes after the text that
    // says why.
    virtual void UpdateEnded(UpdateOutcome outcome) = 0;
    virtual ~IUpdateObserver() = default;
};
