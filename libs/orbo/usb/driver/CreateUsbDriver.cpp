#include "orbo/usb/driver/IUsbDriver.h"

#include "orbo/usb/driver/VirtualBusDriver.h"
#include "orbo/usb/driver/VirtualBusFolder.h"

namespace Orbo::USB::Driver {

// The only backend of this build. A libusb backend for real instruments
// will be chosen here.
std::unique_ptr<IUsbDriver> CreateUsbDriver()
{
    return std::make_unique<CVirtualBusDriver>(VirtualBus::DefaultBusFolder());
}

}  // namespace Orbo::USB::Driver
