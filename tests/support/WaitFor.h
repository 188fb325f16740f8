#pragma once

// Waiting, with a deadline, for a condition that another thread or process
// makes true. The caller's event loop does not run meanwhile; RunUntil
// (EventLoop.h) runs it.

#include <chrono>
#include <thread>

namespace FennikTest {

// Asks `done` every `every` until it holds or `limit` has passed; returns
// done(), asked once more at the deadline.
template <class Condition>
bool WaitFor(Condition&& done, std::chrono::milliseconds limit = std::chrono::seconds(5),
             std::chrono::milliseconds every = std::chrono::milliseconds(1))
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline)
            return done();
        std::this_thread::sleep_for(every);
    }
    return true;
}

}  // namespace FennikTest
