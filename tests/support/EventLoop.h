#pragma once

// Running the toolkit's event loop from a test: timers fire, events queued
// from worker threads are handled, descriptors added with AddSourceForFD
// wake the loop. Works under both test mains (console and GUI).

#include <chrono>
#include <functional>

namespace FennikTest {

using namespace std::chrono_literals;

// Dispatches events until done() is true or the time is up; returns done().
bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s);

// Dispatches events for the given time.
void RunFor(std::chrono::milliseconds time);

// Handles the events queued so far (CallAfter, events posted from worker
// threads), waiting for none.
void RunPending();

// Ends the loop that RunUntil made, before the toolkit shuts down; the test
// mains call it.
void ReleaseEventLoop();

}  // namespace FennikTest
