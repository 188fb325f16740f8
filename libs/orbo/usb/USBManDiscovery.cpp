// Discovery: which device interfaces are present, which are new and which
// have gone. Everything here runs on the GUI thread.

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/IStreamCallback.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/XUSBException.h"

namespace Orbo::USB {

void CUSBMan::BuildDeviceList(std::vector<FoundDevice>& found)
{
    found.clear();
    std::vector<std::string> paths;
    for (int c = Driver::FirstInterfaceClass; c <= Driver::LastInterfaceClass; ++c) {
        if (const int error = m_driver->Enumerate(static_cast<Driver::InterfaceClass>(c), paths)) {
            m_callback->OnError(USBResult(kUSBBuildDeviceListFailed, error));
            continue;
        }
        for (const std::string& path : paths)
            found.push_back({path, c});
    }
}

void CUSBMan::Rescan()
{
    std::vector<FoundDevice> found;
    BuildDeviceList(found);

    std::vector<FoundDevice> arrived;
    for (const FoundDevice& device : found)
        if (!m_knownDevices.Contains(device.path))
            arrived.push_back(device);

    std::vector<std::string> gone;
    for (size_t i = 0; i < m_knownDevices.Count(); ++i) {
        const std::string& path = m_knownDevices.At(i).path;
        const bool present = std::any_of(found.begin(), found.end(),
                                         [&](const FoundDevice& d) { return d.path == path; });
        if (!present)
            gone.push_back(path);
    }

    HandleRemovals(gone);
    HandleArrivals(arrived);
    ++m_scanCount;
}

void CUSBMan::HandleArrivals(const std::vector<FoundDevice>& arrived)
{
    for (const FoundDevice& device : arrived) {
        m_knownDevices.Add(device.path);
        m_knownDevices.SetClass(m_knownDevices.IndexOf(device.path), device.interfaceClass);

        auto freeSlot = std::find_if(m_slots.begin(), m_slots.end(), [](const auto& s) {
            return s->CurrentPhase() == DeviceSlot::Phase::Free;
        });
        if (freeSlot == m_slots.end())
            continue;  // remembered as known, but no place in the table
        DeviceSlot& s = **freeSlot;

        // The record is complete before the slot takes the device; only a
        // device that answered everything uses interrupt events.
        DeviceSlot::Identity identity{device.path, std::make_unique<CUSBDeviceInfo>(s.index)};
        uint32_t lastError = 0;
        const int r = QueryDeviceCapabilities(device.path, device.interfaceClass, *identity.info,
                                              lastError);
        if (r == 3 && m_scanMode == 2) {
            // Not ready yet after resuming: found as new again next time.
            m_knownDevices.Remove(device.path);
            continue;
        }
        identity.eventCapable = r == 0 && identity.info->eventCapable;
        s.Occupy(std::move(identity));
        if (r == 0)
            m_callback->OnDeviceArrived(s.index);
        else if (r == 1)
            m_callback->OnDeviceError(s.index, USBResult(kUSBInUse, lastError));
    }
}

void CUSBMan::HandleRemovals(const std::vector<std::string>& gone)
{
    for (const std::string& path : gone) {
        auto it = std::find_if(m_slots.begin(), m_slots.end(),
                               [&](const auto& s) { return s->Path() == path; });
        if (it == m_slots.end()) {
            // Known but never given a slot (the table was full).
            m_knownDevices.Remove(path);
            continue;
        }
        DeviceSlot& s = **it;
        const int slot = s.index;
        if (IsOpen(slot)) {
            // The worker threads may not have said all they had to about the
            // device yet (a busy machine, a suspend before the driver noticed
            // anything): from here on they say nothing, and a write still
            // outstanding ends here, before the disconnection, with the
            // driver's result when it has one, else as failed with the
            // device. ClosePort then cancels it unreported.
            s.Disconnect([&](const DeviceSlot::Delivery& d) {
                if (!d.stream)
                    return;
                if (d.writePending) {
                    std::size_t bytes = 0;
                    int error = m_driver->GetResult(d.handle, Driver::Operation::Write,
                                                    std::chrono::milliseconds(0), bytes);
                    if (error == EINPROGRESS)
                        error = ENODEV;
                    const USBResult result =
                        error ? USBResult(kUSBWriteFailed, static_cast<uint32_t>(error))
                              : USBResult(kUSBSuccess, 0);
                    d.stream->OnWrite(result, error ? 0 : static_cast<int>(bytes), d.writeTag,
                                      d.writeId);
                }
                d.stream->OnDisconnect();
            });
        }
        m_knownDevices.Remove(path);
        try {
            if (IsOpen(slot))
                ClosePort(slot);
        } catch (const XUSBException&) {
            // The device has gone; it is freed below all the same.
        }
        s.Free();
        m_callback->OnDeviceRemoved(slot);
    }
}

}  // namespace Orbo::USB
