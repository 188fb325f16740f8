/*
 * Keeps plain pointers to the devices and drivers that have registered, and leads a driver's List
 * and Open to the devices. A device's plug or unplug travels the other way, through Announce to
 * the drivers. One mutex guards both lists and stays held during calls into a device, so a device
 * must call Announce with its own lock free.
 */
#include "sim/direct/DirectBus.h"

#include <algorithm>
#include <cerrno>

#ifdef _WIN32
#include <windows.h>
#include <dbt.h>
#endif

#include "sim/direct/DirectDevice.h"
#include "sim/direct/DirectDriver.h"

namespace Sim {

using namespace Orbo::USB::Driver;

std::unique_ptr<IUsbDriver> CDirectBus::CreateDriver() { return std::make_unique<CDirectDriver>(*this); }

void CDirectBus::AddDevice(CDirectDevice& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_devices.push_back(&device);
}

void CDirectBus::RemoveDevice(CDirectDevice& device)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase(m_devices, &device);
}

void CDirectBus::AddDriver(CDirectDriver& driver)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_drivers.push_back(&driver);
}

void CDirectBus::RemoveDriver(CDirectDriver& driver)
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::erase(m_drivers, &driver);
}

std::vector<std::string> CDirectBus::List(int interfaceClass)
{
    std::vector<std::string> paths;
    std::lock_guard<std::mutex> lock(m_lock);
    for (CDirectDevice* device : m_devices) {
        if (device->InterfaceClass() != interfaceClass)
            continue;
        // Taken once, as the device may be unplugged at any moment; an empty path means it is
        // unplugged.
        std::string path = device->Path();
        if (!path.empty())
            paths.push_back(std::move(path));
    }
    return paths;
}

int CDirectBus::Open(const std::string& path, Access access, Handle number, std::shared_ptr<CDirectHandle>& open)
{
    if (path.rfind("direct:", 0) != 0)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    for (CDirectDevice* device : m_devices) {
        const int error = device->Open(path, access, number, open);
        // ENOENT only means "not this device"; success and EBUSY both end the search.
        if (error != ENOENT)
            return error;
    }
    return ENOENT;
}

void CDirectBus::Announce()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Notify runs under the bus's lock and so must not take the driver's: CDirectDriver::Open
        // takes the driver's first, then the bus's.
        for (CDirectDriver* driver : m_drivers)
            driver->Notify();
    }
#ifdef _WIN32
    // As the system tells every top-level window (the USB manager's hidden
    // one among them) that devices came or went.
    PostMessageW(HWND_BROADCAST, WM_DEVICECHANGE, DBT_DEVNODES_CHANGED, 0);
#endif
}

}  // namespace Sim
