#pragma once

#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

// How the USB manager tells its owner about devices. Every call comes on the
// GUI thread, except OnError with result 15, which the event-listener thread
// makes once when it can no longer wait.
class IFactoryCallback {
public:
    virtual ~IFactoryCallback() = default;
    virtual void OnDeviceArrived(int slot) = 0;
    virtual void OnDeviceRemoved(int slot) = 0;
    virtual void OnDeviceError(int slot, const USBResult& result) = 0;
    virtual void OnError(const USBResult& result) = 0;
};

}  // namespace Orbo::USB
