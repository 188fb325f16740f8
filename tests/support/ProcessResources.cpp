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
    ProcessResources last = Now();
    for (int i = 0; i < 200; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        const ProcessResources now = Now();
        if (expected ? now == *expected : now == last)
            return now;
        last = now;
    }
    return last;
}

std::ostream& operator<<(std::ostream& out, const ProcessResources& resources)
{
    return out << resources.descriptors << " descriptors, " << resources.threads << " threads";
}

}  // namespace FennikTest
