#include "support/ProcessResources.h"

#include <dirent.h>

#include <chrono>
#include <thread>

namespace FennikTest {

std::size_t CountEntries(const char* folder)
{
    std::size_t count = 0;
    if (DIR* listing = opendir(folder)) {
        while (const dirent* entry = readdir(listing))
            count += entry->d_name[0] != '.';
        closedir(listing);
    }
    return count;
}

ProcessResources ProcessResources::Now()
{
    // A sanitizer starts a helper thread of its own at the first thread a
    // program makes: let that happen before anything is counted.
    static const bool warm = [] {
        std::thread([] {}).join();
        return true;
    }();
    static_cast<void>(warm);
    // Listing /proc/self/fd holds one descriptor of its own.
    return {CountEntries("/proc/self/task"), CountEntries("/proc/self/fd") - 1};
}

ProcessResources ProcessResources::Settled(const ProcessResources* expected)
{
    using namespace std::chrono_literals;
    const auto deadline = std::chrono::steady_clock::now() + 2s;
    ProcessResources last = Now();
    if (expected && last == *expected)
        return last;
    // Holding still means unchanged over a while, not over one look.
    auto stillSince = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
        const ProcessResources now = Now();
        const bool still = now == last && std::chrono::steady_clock::now() - stillSince >= 10ms;
        if (expected ? now == *expected : still)
            return now;
        if (now != last)
            stillSince = std::chrono::steady_clock::now();
        last = now;
    }
    return last;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources)
{
    return out << resources.descriptors << " descriptors, " << resources.threads << " threads";
}

}  // namespace FennikTest
