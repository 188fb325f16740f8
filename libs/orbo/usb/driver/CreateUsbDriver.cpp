#include "orbo/usb/driver/IUsbDriver.h"

#include "orbo/usb/driver/CombinedDriver.h"
#include "orbo/usb/driver/LibusbDriver.h"
#include "orbo/usb/driver/UsbBackends.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "orbo/usb/driver/VirtualBusFolder.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace Orbo::USB::Driver {

// Real instruments (libusb) and virtual ones at once. FENNIK_USB_BACKEND
// set to "libusb" or "virtual" keeps to that one backend, for tests and
// demonstrations. A backend that cannot start is left out with one line on
// stderr; the virtual bus always starts (a refused folder shows as errors
// of Enumerate and Open).
std::unique_ptr<IUsbDriver> CreateUsbDriver()
{
    const char* chosen = std::getenv("FENNIK_USB_BACKEND");
    const std::string only = chosen ? chosen : "";
    const bool wantVirtual = only != "libusb";
    const bool wantLibusb = only != "virtual";
    if (!only.empty() && only != "libusb" && only != "virtual")
        std::fprintf(stderr, "FENNIK_USB_BACKEND=%s is neither \"libusb\" nor \"virtual\": using both\n",
                     only.c_str());

    std::unique_ptr<IUsbDriver> libusb;
    if (wantLibusb || !wantVirtual) {
        std::string whyNot;
        libusb = CLibusbDriver::Create(whyNot);
        if (!libusb)
            std::fprintf(stderr, "USB: real instruments are not reachable (%s)\n", whyNot.c_str());
    }
    NoteRealUsbBackend(libusb != nullptr);
    std::unique_ptr<IUsbDriver> virtualBus;
    if (wantVirtual || !libusb)
        virtualBus = std::make_unique<CVirtualBusDriver>(VirtualBus::DefaultBusFolder());
    if (!libusb)
        return virtualBus;
    if (!virtualBus)
        return libusb;
    return std::make_unique<CCombinedDriver>(std::move(virtualBus), std::move(libusb));
}

}  // namespace Orbo::USB::Driver
