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
#include "orbo/usb/USBManTimings.h"

namespace Orbo::USB {

class CStreamDuplex;
class CUSBMan;

namespace Driver {
class IUsbDriver;
}

class CFactory : public CEventHandlerEx, public IFactoryCallback {
public:
    // Brings up the manager with 20 slots (and its threads) and schedules its
    // first scan. busFolder names the virtual bus; empty means the bus of
    // the environment (KORVEL_VUSB_DIR and its defaults). The program keeps
    // the manager's default time limits.
    CFactory(wxEvtHandler* target, int id, const std::string& busFolder = std::string(),
             const UsbManTimings& timings = UsbManTimings());
    // The same on a driver of the caller's own (a test's in-process bus).
    CFactory(wxEvtHandler* target, int id, std::unique_ptr<Driver::IUsbDriver> driver,
             const UsbManTimings& timings = UsbManTimings());
    ~CFactory() override;
    CFactory(const CFactory&) = delete;
    CFactory& operator=(const CFactory&) = delete;

    // The one factory of the process, or null.
    static CFactory* Get() { return s_instance.load(); }

    CUSBMan* GetManager() const { return m_manager.get(); }

    // A bound stream on the first slot whose device matches filter, is not
    // held by another program and is not open; else null with noPending, or
    // a pending stream. The caller owns it.
    CStreamDuplex* CreateStream(const DeviceFilter& filter, wxEvtHandler* target, int id,
                                bool noPending);
    void SetInUseByOther(int slot);

    void OnDeviceArrived(int slot) override;
    void OnDeviceRemoved(int slot) override;
    void OnDeviceError(int slot, const USBResult& result) override;
    // Runs on the GUI thread, or once on the event-listener thread (result 15).
    void OnError(const USBResult& result) override;

private:
    static std::atomic<CFactory*> s_instance;
    std::unique_ptr<CUSBMan> m_manager;
};

}  // namespace Orbo::USB
