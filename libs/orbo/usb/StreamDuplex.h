#pragma once

// One device's reads, writes and interrupts as events. A stream sits in the
// factory's handler chain; pending, it takes the first arriving device that
// matches its filter and opens it; bound, it was made for one slot.
// Made, used and deleted on the GUI thread; its IStreamCallback side runs on
// the manager's worker threads and only posts events.

#include <atomic>
#include <cstddef>
#include <cstdint>

#include "orbo/EventHandlerEx.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/IStreamCallback.h"

namespace Orbo::USB {

class CEvent;
class CFactory;
class CUSBDeviceInfo;
class CUSBMan;

constexpr uint8_t kNoSlot = 255;

class CStreamDuplex : public CEventHandlerEx, public IStreamCallback {
public:
    // Pending: waits for a device that matches filter.
    CStreamDuplex(CFactory* owner, const DeviceFilter& filter, wxEvtHandler* target, int id);
    // Bound: opens the device in slot at once.
    CStreamDuplex(CFactory* owner, uint8_t slot, wxEvtHandler* target, int id);
    ~CStreamDuplex() override;

    bool IsConnected() const;
    CUSBDeviceInfo* GetDeviceInfo() const;
    uint8_t GetSlot() const { return m_slot.load(); }
    void SetEnabled(bool enabled) { m_enabled.store(enabled); }
    const DeviceFilter& GetFilter() const { return m_filter; }

    // Closes the device; the stream keeps its slot and does not reconnect.
    void Close();
    // Both raise XUSBException.
    int WriteAsync(const uint8_t* data, size_t size, intptr_t tag);
    int WriteSync(const uint8_t* data, size_t size);

    void OnInterrupt(const USBResult& result, const uint8_t* data, int count) override;
    void OnRead(const USBResult& result, const uint8_t* data, int count) override;
    void OnWrite(const USBResult& result, int count, intptr_t tag, int writeId) override;
    void OnError(const USBResult& result) override;
    void OnDisconnect() override;

private:
    void OnDeviceArrived(CEvent& event);
    void PostSimple(wxEventType type);
    void PostError(const USBResult& result);

    CFactory* m_owner;
    CUSBMan* m_manager;
    // Read by the worker threads when they post; changed on the GUI thread.
    std::atomic<uint8_t> m_slot{kNoSlot};
    DeviceFilter m_filter;
    std::atomic<bool> m_enabled{true};

    wxDECLARE_EVENT_TABLE();
};

}  // namespace Orbo::USB
