#pragma once

// Owner of the USB manager and the head of the USB layer's handler chain:
// turns the manager's device notices into events and makes the streams.
// Made, used and deleted on the GUI thread.

#include <atomic>
#include <memory>
#include <string>

#include "orbo/EventHandlerEx.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/USBManTimings.h"

namespace Orbo::USB {

class CEvent;
class CStreamDuplex;
class CUSBMan;

namespace Driver {
class IUsbDriver;
}

class CFactory : public CEventHandlerEx, public IFactoryCallback {
public:
    // Brings up the manager with slotCount slots (the window's 20 unless
    // given; at most kMaxSlotCount) and its threads, and schedules its first
    // scan. busFolder names the virtual bus; empty means the bus of the
    // environment (KORVEL_VUSB_DIR and its defaults). The program keeps the
    // manager's default time limits.
    CFactory(wxEvtHandler* target, int id, const std::string& busFolder = std::string(),
             const UsbManTimings& timings = UsbManTimings(), int slotCount = kSlotCount);
    // The same on a driver of the caller's own (a test's in-process bus).
    CFactory(wxEvtHandler* target, int id, std::unique_ptr<Driver::IUsbDriver> driver,
             const UsbManTimings& timings = UsbManTimings(), int slotCount = kSlotCount);
    ~CFactory() override;
    CFactory(const CFactory&) = delete;
    CFactory& operator=(const CFactory&) = delete;

    // The one factory of the process, or null.
    static CFactory* Get() { return s_instance.load(); }

    CUSBMan* GetManager() const { return m_manager.get(); }

    // A bound stream on the first slot whose device matches filter, is not
    // held by another program and is not open; else null with noPending, or
    // a pending stream. The caller owns it. A stream whose filter names a
    // serial number keeps a slot for that instrument while it lives (see
    // CUSBMan::AddReservation).
    CStreamDuplex* CreateStream(const DeviceFilter& filter, wxEvtHandler* target, int id,
                                bool noPending);
    void SetInUseByOther(int slot);

    // Each posts a CEvent with the slot (255 when none) and the path.
    void OnDeviceArrived(int slot, const std::string& path) override;
    void OnDeviceRemoved(int slot, const std::string& path) override;
    void OnDeviceError(int slot, const std::string& path, const USBResult& result) override;
    void OnDeviceWaiting(const std::string& path) override;
    // Runs on the GUI thread, or once on the event-listener thread (result 15).
    void OnError(const USBResult& result) override;

private:
    // Queues a copy of event (with the factory's id) for the chain; safe on
    // any thread.
    void Notify(CEvent& event);

    static std::atomic<CFactory*> s_instance;
    std::unique_ptr<CUSBMan> m_manager;
};

}  // namespace Orbo::USB
