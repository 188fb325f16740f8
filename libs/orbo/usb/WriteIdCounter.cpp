/*
 * Hands out write ids from one mutex-guarded static counter, which stops at its limit instead of
 * overflowing.
 */
#include "orbo/usb/WriteIdCounter.h"

#include <mutex>

namespace Orbo::USB {

namespace {
constexpr int kLastCounterValue = 0x7FFFFFFE;
}

int NextWriteId()
{
    static std::mutex lock;
    static int counter = 0;
    std::lock_guard<std::mutex> guard(lock);
    if (counter < kLastCounterValue)
        return counter++;
    return 0;
}

}  // namespace Orbo::USB
