#include "orbo/usb/driver/IUsbDriver.h"

#include "orbo/usb/driver/UsbBackends.h"
#include "orbo/usb/driver/WinUsbDriver.h"

namespace Orbo::USB::Driver {

// On Windows the one backend is the kernel driver's.
std::unique_ptr<IUsbDriver> CreateUsbDriver()
{
    NoteRealUsbBackend(true);
    return std::make_unique<CWinUsbDriver>();
}

}  // namespace Orbo::USB::Driver
