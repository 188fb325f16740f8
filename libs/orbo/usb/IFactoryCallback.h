#pragma once

#include <string>

#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

// How the USB manager tells its owner about devices. Every notice about a
// device names it by slot and path, so that a listener can tell whether it
// is about the device it follows (a slot may hold another device by the time
// a queued notice is handled). Every call comes on the GUI thread, except
// OnError with result 15, which the event-listener thread makes once when it
// can no longer wait.
class IFactoryCallback {
public:
    virtual ~IFactoryCallback() = default;
    virtual void OnDeviceArrived(int slot, const std::string& path) = 0;
    // slot -1: a device that was waiting for a slot has gone.
    virtual void OnDeviceRemoved(int slot, const std::string& path) = 0;
    virtual void OnDeviceError(int slot, const std::string& path, const USBResult& result) = 0;
    // Every slot is taken (or kept for a device that is restarting): the
    // device at path waits, and takes the next slot that frees.
    virtual void OnDeviceWaiting(const std::string& path) = 0;
    virtual void OnError(const USBResult& result) = 0;
};

}  // namespace Orbo::USB
