/*
 * Keeps one process-wide flag: each note overwrites the last, and queries return it.
 */
#include "orbo/usb/driver/UsbBackends.h"

#include <atomic>

namespace Orbo::USB::Driver {
namespace {

// Atomic, so threads need no lock; false until first noted.
std::atomic<bool> g_realUsb{false};

}  // namespace

bool RealUsbBackendRunning()
{
    return g_realUsb.load();
}

void NoteRealUsbBackend(bool running)
{
    g_realUsb.store(running);
}

}  // namespace Orbo::USB::Driver
