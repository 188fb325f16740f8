// Which identified device takes which slot: the table's capacity, the
// devices that wait for a slot and the slots kept for instruments that are
// restarting. GUI thread.

#include <algorithm>

#include "orbo/ThreadCheck.h"
#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBMan.h"

namespace Orbo::USB {

void CUSBMan::AddReservation(const wxString& serial)
{
    ORBO_ASSERT_GUI_THREAD();
    if (!serial.empty())
        m_reservations.push_back(serial);
}

void CUSBMan::RemoveReservation(const wxString& serial)
{
    ORBO_ASSERT_GUI_THREAD();
    const auto it = std::find(m_reservations.begin(), m_reservations.end(), serial);
    if (it == m_reservations.end())
        return;
    // Erases one entry only, so a serial added twice stays reserved until its second removal.
    m_reservations.erase(it);
    TakeUpWaiting();  // a slot kept for it may be free for others now
}

std::vector<std::string> CUSBMan::GetWaitingPaths() const
{
    std::vector<std::string> paths;
    for (const WaitingDevice& device : m_waiting)
        paths.push_back(device.path);
    return paths;
}

int CUSBMan::FreeSlotCount() const
{
    // A slot kept for a device still being identified is in another phase and does not count as
    // free.
    return static_cast<int>(std::count_if(m_slots.begin(), m_slots.end(), [](const auto& s) {
        return s->CurrentPhase() == DeviceSlot::Phase::Free;
    }));
}

int CUSBMan::MissingReservations() const
{
    int missing = 0;
    for (size_t i = 0; i < m_reservations.size(); ++i) {
        const wxString& serial = m_reservations[i];
        // Each serial once, however many streams follow it.
        if (std::find(m_reservations.begin(), m_reservations.begin() + i, serial) !=
            m_reservations.begin() + i)
            continue;
        // Info is null during identification, so a reserved instrument counts as missing until its
        // record is in a slot.
        const bool present = std::any_of(m_slots.begin(), m_slots.end(), [&](const auto& s) {
            return s->Info() && s->Info()->thirdString == serial;
        });
        missing += !present;
    }
    return missing;
}

// A null serial, as passed before identification, never counts as reserved.
int CUSBMan::SlotFor(const wxString* serial) const
{
    const auto free = std::find_if(m_slots.begin(), m_slots.end(), [](const auto& s) {
        return s->CurrentPhase() == DeviceSlot::Phase::Free;
    });
    if (free == m_slots.end())
        return -1;
    const int missing = MissingReservations();
    bool reserved = false;
    if (serial && !serial->empty() &&
        std::find(m_reservations.begin(), m_reservations.end(), *serial) != m_reservations.end()) {
        // Reserved, and not taken by a device already in the table.
        reserved = std::none_of(m_slots.begin(), m_slots.end(), [&](const auto& s) {
            return s->Info() && s->Info()->thirdString == *serial;
        });
    }
    // With 3 slots free and 2 reserved serials missing, any device may take one; with 2 free, only
    // a device with a missing serial may.
    if (!reserved && FreeSlotCount() <= missing)
        return -1;
    return (*free)->index;
}

void CUSBMan::Place(WaitingDevice device, int slot)
{
    // A slot kept during identification is used as it is; only a device without one is measured
    // against the reservations.
    if (slot < 0)
        slot = SlotFor(&device.record->thirdString);
    if (slot < 0) {
        // Copied because the move below empties device before its path is told.
        const std::string path = device.path;
        m_waiting.push_back(std::move(device));
        m_callback->OnDeviceWaiting(path);
        return;
    }
    DeviceSlot& s = *m_slots[slot];
    device.record->slot = s.index;
    // Only a device that answered everything uses interrupt events.
    const bool eventCapable = device.result == 0 && device.record->eventCapable;
    // The slot is filled before the callbacks, so they find the device's record in the table.
    s.Occupy(DeviceSlot::Identity{device.path, std::move(device.record), eventCapable});
    // Any result other than 0 or 1 occupies the slot without a notice from here.
    if (device.result == 0)
        m_callback->OnDeviceArrived(s.index, s.Path());
    else if (device.result == 1)
        m_callback->OnDeviceError(s.index, s.Path(), USBResult(kUSBInUse, device.lastError));
}

void CUSBMan::TakeUpWaiting()
{
    // The index advances only past a device that must go on waiting, so a reserved one further
    // back can still be placed; after an erase, i already names the next.
    for (size_t i = 0; i < m_waiting.size() && FreeSlotCount() > 0;) {
        const int slot = SlotFor(&m_waiting[i].record->thirdString);
        if (slot < 0) {
            ++i;
            continue;
        }
        // Leaves the waiting list before Place announces it, so it is never both waiting and in a
        // slot.
        WaitingDevice device = std::move(m_waiting[i]);
        m_waiting.erase(m_waiting.begin() + static_cast<std::ptrdiff_t>(i));
        Place(std::move(device), slot);
    }
}

}  // namespace Orbo::USB
