#pragma once

// Identification of one device: opens it for query, asks every request of
// identification in order and closes it again. Blocks on the device (up to
// the driver's reply limit per request), so it runs on an identification
// worker, never on the GUI thread.

#include <atomic>
#include <cstdint>
#include <string>

namespace Orbo::USB {

class CUSBDeviceInfo;

namespace Driver {
class IUsbDriver;
}

// Whether a device found under this interface class can be identified (a
// class of the driver kinds' table).
bool IsKnownInterfaceClass(int interfaceClass);

// Fills record and returns 0 when every request was answered, 1 when another
// process holds the device (lastError then holds the open's error), 2 when
// the device cannot be used (unknown class, open refused: the record keeps
// its initial values) and 3 when some request failed. Once cancelled is set
// no further request goes out; the result then means nothing.
int QueryDeviceCapabilities(Driver::IUsbDriver& driver, const std::string& path,
                            int interfaceClass, CUSBDeviceInfo& record, uint32_t& lastError,
                            const std::atomic<bool>& cancelled);

}  // namespace Orbo::USB
