#pragma once

// What the thread that takes the signals (on Windows the system's control
// handler) and CStopSignal share: lock-free, and nothing allocated.

#include <atomic>

namespace Orbo::USB {
class CLoopWake;
}

// Ctrl-C warns first during an update; a request to terminate (SIGTERM,
// the console closing) stops at once.
enum class StopKind { Interrupt, Terminate };

namespace StopSignalState {

extern std::atomic<unsigned> count;
extern std::atomic<bool> terminate;
extern std::atomic<Orbo::USB::CLoopWake*> wake;
// Set once the command has ended and said so (its record line written).
extern std::atomic<bool> ended;

// Counts one signal of the kind and wakes the loop. Any thread.
void Raise(StopKind kind);

}  // namespace StopSignalState
