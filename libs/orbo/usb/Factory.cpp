#include "orbo/usb/Factory.h"

#include "orbo/ThreadCheck.h"
#include "orbo/usb/ResultText.h"
#include "orbo/usb/StreamDuplex.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/USBMan.h"
#ifndef _WIN32
#include "orbo/usb/driver/VirtualBusDriver.h"
#endif

namespace Orbo::USB {

std::atomic<CFactory*> CFactory::s_instance{nullptr};

namespace {

std::unique_ptr<Driver::IUsbDriver> DriverFor(const std::string& busFolder)
{
#ifdef _WIN32
    // Windows has no virtual bus: the kernel driver's devices only.
    (void)busFolder;
    return Driver::CreateUsbDriver();
#else
    if (busFolder.empty())
        return Driver::CreateUsbDriver();
    return std::make_unique<Driver::CVirtualBusDriver>(busFolder);
#endif
}

}  // namespace

CFactory::CFactory(wxEvtHandler* target, int id, const std::string& busFolder,
                   const UsbManTimings& timings, int slotCount)
    : CFactory(target, id, DriverFor(busFolder), timings, slotCount)
{
}

CFactory::CFactory(wxEvtHandler* target, int id, std::unique_ptr<Driver::IUsbDriver> driver,
                   const UsbManTimings& timings, int slotCount)
    : CEventHandlerEx(id)
{
    SetTarget(target);
    s_instance.store(this);
    m_manager = std::make_unique<CUSBMan>(this, slotCount, std::move(driver), timings);
    m_manager->RestartScan();
}

CFactory::~CFactory()
{
    // Ends the manager's threads before the factory stops being the one.
    m_manager.reset();
    s_instance.store(nullptr);
}

CStreamDuplex* CFactory::CreateStream(const DeviceFilter& filter, wxEvtHandler* target, int id,
                                      bool noPending)
{
    ORBO_ASSERT_GUI_THREAD();
    for (int slot = 0; slot < m_manager->GetSlotCount(); ++slot) {
        const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot);
        if (info && filter.Matches(*info) && !info->inUseByOther && !m_manager->IsOpen(slot))
            return new CStreamDuplex(this, static_cast<uint8_t>(slot), filter, target, id);
    }
    if (noPending)
        return nullptr;
    return new CStreamDuplex(this, filter, target, id);
}

void CFactory::SetInUseByOther(int slot)
{
    m_manager->SetInUseByOther(slot, true);
}

// A notice waits in the factory's own queue, and goes down the chain from
// whichever handler heads it when it is handled: events queued on the head
// itself would be lost with it when its port or stream is deleted first
// (on a bench, one run ends while another instrument comes back).
void CFactory::Notify(CEvent& event)
{
    event.SetId(GetId());
    std::shared_ptr<wxEvent> copy(event.Clone());
    CallAfter([this, copy] {
        wxEvtHandler* head = GetTarget();
        (head ? head : this)->ProcessEvent(*copy);
    });
}

void CFactory::OnDeviceArrived(int slot, const std::string& path)
{
    CEvent event(EVT_USB_DEVICE_ARRIVED, slot, nullptr, wxString(), path);
    Notify(event);
}

void CFactory::OnDeviceRemoved(int slot, const std::string& path)
{
    CEvent event(EVT_USB_DEVICE_REMOVED, slot, nullptr, wxString(), path);
    Notify(event);
}

void CFactory::OnDeviceError(int slot, const std::string& path, const USBResult& result)
{
    CEvent event(result.code == kUSBInUse ? EVT_USB_DEVICE_IN_USE : EVT_USB_DEVICE_ERROR, slot,
                 nullptr, ResultText(result), path);
    Notify(event);
}

void CFactory::OnDeviceWaiting(const std::string& path)
{
    CEvent event(EVT_USB_DEVICE_WAITING, -1, nullptr, wxString(), path);
    Notify(event);
}

void CFactory::OnError(const USBResult& result)
{
    OnDeviceError(-1, std::string(), result);
}

}  // namespace Orbo::USB
