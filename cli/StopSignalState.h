#pragma once

// What the signal handler and CStopSignal share: lock-free, so that a
// signal handler may touch it (on Linux the wake is an eventfd write).

#include <atomic>

namespace Orbo::USB {
class CLoopWake;
}

namespace StopSignalState {

extern std::atomic<unsigned> count;
extern std::atomic<Orbo::USB::CLoopWake*> wake;

// Counts one signal and wakes the loop. Any thread, or a signal handler.
void Raise();

}  // namespace StopSignalState
