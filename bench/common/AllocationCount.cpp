#include "common/AllocationCount.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<std::size_t> g_allocations{0};
thread_local bool t_uncounted = false;
}  // namespace

namespace Bench {

std::size_t AllocationsSoFar()
{
    return g_allocations.load(std::memory_order_relaxed);
}

void LeaveAllocationCount()
{
    t_uncounted = true;
}

}  // namespace Bench

void* operator new(std::size_t size)
{
    if (!t_uncounted)
        g_allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

// Where a toolkit header's `new` is inlined beside this delete, the
// compiler sees free() of what operator new returned; here operator new is
// malloc(), so they match.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* p) noexcept
{
    std::free(p);
}
#pragma GCC diagnostic pop

void operator delete(void* p, std::size_t) noexcept
{
    operator delete(p);
}

void operator delete[](void* p) noexcept
{
    operator delete(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    operator delete(p);
}
