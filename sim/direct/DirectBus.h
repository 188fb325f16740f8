#pragma once

// A USB bus inside one process: devices (CDirectDevice) and the drivers of
// the USB layer that reach them (CreateDriver) meet here, without sockets,
// so that the virtual instrument can serve a host wherever the virtual
// bus's Unix-domain sockets are missing (the Windows build's tests).
//
// Paths are "direct:<class>-<name>.<plug count>", a new one each plug.
// Plugs and unplugs are announced as the system would: through each
// driver's change-notice descriptor on Linux, and on Windows as a
// WM_DEVICECHANGE posted to every top-level window.
//
// Every operation is safe on any thread. The bus must outlive its devices
// and drivers.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "orbo/usb/driver/IUsbDriver.h"

namespace Sim {

class CDirectDevice;
class CDirectDriver;
class CDirectHandle;

class CDirectBus {
public:
    CDirectBus() = default;
    CDirectBus(const CDirectBus&) = delete;
    CDirectBus& operator=(const CDirectBus&) = delete;

    // A driver of the USB layer for this bus.
    std::unique_ptr<Orbo::USB::Driver::IUsbDriver> CreateDriver();

    // --- For devices and drivers ---
    void AddDevice(CDirectDevice& device);
    void RemoveDevice(CDirectDevice& device);
    void AddDriver(CDirectDriver& driver);
    void RemoveDriver(CDirectDriver& driver);
    // The paths of the plugged devices of one class.
    std::vector<std::string> List(int interfaceClass);
    // Opens the plugged device at `path`: 0 with `open` set, or ENOENT,
    // EBUSY (held, or a handle is open), EINVAL (not a path of this bus).
    int Open(const std::string& path, Orbo::USB::Driver::Access access, Orbo::USB::Driver::Handle number,
             std::shared_ptr<CDirectHandle>& open);
    // The set of plugged devices has changed.
    void Announce();

private:
    std::mutex m_lock;
    std::vector<CDirectDevice*> m_devices;
    std::vector<CDirectDriver*> m_drivers;
};

}  // namespace Sim
