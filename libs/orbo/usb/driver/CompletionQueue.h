#pragma once

// The queue that ends every asynchronous read and write: backends post a
// Completion when an operation ends, one thread (the manager's completion
// thread) waits for them. The owner wakes that thread at shutdown by
// posting an entry of its own (Operation::Custom).
//
// All operations are safe on any thread. The queue must outlive every
// handle associated with it (close the handles first).

#include "orbo/GrowingRing.h"
#include "orbo/usb/driver/DriverTypes.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace Orbo::USB::Driver {

class CCompletionQueue {
public:
    CCompletionQueue();
    CCompletionQueue(const CCompletionQueue&) = delete;
    CCompletionQueue& operator=(const CCompletionQueue&) = delete;

    // Appends an entry and wakes one waiting thread. Never blocks for long
    // (a short lock); entries come out in the order they were posted.
    void Post(const Completion& completion);

    // Takes the oldest entry, blocking without limit until there is one.
    Completion Wait();

    // Takes the oldest entry, blocking at most `limit`. Returns false when
    // none came in time (then `out` is untouched).
    bool WaitFor(Completion& out, std::chrono::milliseconds limit);

    // Number of entries waiting.
    std::size_t Size() const;

private:
    mutable std::mutex m_lock;
    std::condition_variable m_posted;
    CGrowingRing<Completion> m_ring;
};

}  // namespace Orbo::USB::Driver
