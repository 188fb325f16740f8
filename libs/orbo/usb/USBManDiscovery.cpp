// Discovery: which device interfaces are present, which are new and which
// have gone. Everything here runs on the GUI thread; a new device's
// identification runs on a worker and continues in OnIdentified.

#include <algorithm>
#include <cerrno>
#include <chrono>

#include "orbo/usb/DeviceQuery.h"
#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/IStreamCallback.h"
#include "orbo/usb/Identifications.h"
#include "orbo/usb/USBDeviceInfo.h"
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
    m_unsettledScans.push_back(m_identifications->LastStarted());
    SettleScans();
}

void CUSBMan::SettleScans()
{
    const uint64_t oldest = m_identifications->OldestAwaited();
    while (!m_unsettledScans.empty() && m_unsettledScans.front() < oldest) {
        m_unsettledScans.pop_front();
        ++m_scanCount;
    }
}

void CUSBMan::HandleArrivals(const std::vector<FoundDevice>& arrived)
{
    for (const FoundDevice& device : arrived) {
        m_knownDevices.Add(device.path);
        m_knownDevices.SetClass(m_knownDevices.IndexOf(device.path), device.interfaceClass);
        // The lowest free slot is kept for it while it is identified, in the
        // order found, unless the free slots are kept for instruments that
        // are restarting: it is then identified aside, and takes a slot
        // afterwards only when it is one of them.
        const int slot = SlotFor(nullptr);
        if (slot >= 0)
            m_slots[slot]->Keep(device.path);
        m_identifications->Start(device.path, device.interfaceClass, slot, m_scanMode);
    }
}

void CUSBMan::OnIdentified(uint64_t id)
{
    const std::unique_ptr<CIdentifications::Job> job = m_identifications->Finish(id);
    if (!job)
        return;  // the device left meanwhile, or the manager is ending
    PlaceIdentified(*job);
    SettleScans();
}

void CUSBMan::PlaceIdentified(const CIdentifications::Job& job)
{
    if (!IsKnownInterfaceClass(job.interfaceClass))
        m_callback->OnError(USBResult(kUSBUndefinedProduct, 0));
    if (job.result == 3 && job.scanMode == 2) {
        // Not ready yet after resuming: found as new again next time.
        m_knownDevices.Remove(job.path);
        if (job.slot >= 0) {
            m_slots[job.slot]->Free();
            TakeUpWaiting();
        }
        return;
    }
    Place(WaitingDevice{job.path, std::make_unique<CUSBDeviceInfo>(job.record), job.result,
                        job.lastError},
          job.slot);
}

void CUSBMan::HandleRemovals(const std::vector<std::string>& gone)
{
    for (const std::string& path : gone) {
        m_knownDevices.Remove(path);
        int kept = -1;
        if (m_identifications->Abandon(path, kept)) {
            // Left while being identified: never announced; its worker ends
            // at its next request and its result is dropped.
            if (kept >= 0)
                m_slots[kept]->Free();
            continue;
        }
        const auto waiting = std::find_if(m_waiting.begin(), m_waiting.end(),
                                          [&](const WaitingDevice& w) { return w.path == path; });
        if (waiting != m_waiting.end()) {
            m_waiting.erase(waiting);
            m_callback->OnDeviceRemoved(-1, path);
            continue;
        }
        auto it = std::find_if(m_slots.begin(), m_slots.end(),
                               [&](const auto& s) { return s->Path() == path; });
        if (it == m_slots.end())
            continue;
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
                    // A write due but not started never went out.
                    std::size_t bytes = 0;
                    int error = d.writeDue ? ENODEV
                                           : m_driver->GetResult(d.handle, Driver::Operation::Write,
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
        try {
            if (IsOpen(slot))
                ClosePort(slot);
        } catch (const XUSBException&) {
            // The device has gone; it is freed below all the same.
        }
        if (s.CurrentPhase() != DeviceSlot::Phase::Free)
            s.Free();
        m_callback->OnDeviceRemoved(slot, path);
    }
    TakeUpWaiting();
    SettleScans();  // a device given up on may have been the last awaited
}

}  // namespace Orbo::USB
