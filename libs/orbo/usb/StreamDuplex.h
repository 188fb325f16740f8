#pragma once

// One device's reads, writes and interrupts as events. A stream sits in the
// factory's handler chain; pending, it takes the first arriving device that
// matches its filter and opens it; bound, it was made for one slot.
// Made, used and deleted on the GUI thread; its IStreamCallback side runs on
// the manager's worker threads and only posts events.
//
// Posting allocates nothing: each event waits as a record in the stream's
// own queue (see StreamEventQueue.h), received bytes in one of its receive
// buffers, and one wake-up of the GUI loop brings every record that waits to
// the target, in order, as events whose bytes are lent for the handling. The
// stream asks the manager for the next read when the GUI thread takes a
// read's record, so at most one read waits per device. Records still waiting
// when the stream is deleted go to the target's ordinary event queue. A
// handler that runs a nested loop (a modal dialog) holds the stream's later
// events until it returns; none of the program's does.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "orbo/EventHandlerEx.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/IStreamCallback.h"

namespace Orbo::USB {

class CEvent;
class CFactory;
class CUSBDeviceInfo;
class CUSBMan;
struct StreamRecord;

constexpr uint8_t kNoSlot = 255;

class CStreamDuplex : public CEventHandlerEx, public IStreamCallback {
public:
    // Pending: waits for a device that matches filter.
    CStreamDuplex(CFactory* owner, const DeviceFilter& filter, wxEvtHandler* target, int id);
    // Bound: opens the device in slot at once. Once it has gone, or when
    // that open fails, the stream takes the next device of its product and
    // kind, and of the serial number that the filter names, when it names
    // one.
    CStreamDuplex(CFactory* owner, uint8_t slot, const DeviceFilter& filter, wxEvtHandler* target,
                  int id);
    ~CStreamDuplex() override;

    bool IsConnected() const;
    CUSBDeviceInfo* GetDeviceInfo() const;
    uint8_t GetSlot() const { return m_slot.load(); }
    // The slot of the stream's latest open, whether it succeeded or not
    // (kNoSlot before any): whose notices are about this stream's device.
    uint8_t GetTriedSlot() const { return m_triedSlot; }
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
    bool ContinuesReading() const override { return true; }

private:
    struct Inbox;

    void OnDeviceArrived(CEvent& event);
    void OpenPort(uint8_t slot);
    void PostSimple(wxEventType type);
    void PostError(const USBResult& result);
    // Any thread: queues the record (with a copy of count bytes of data).
    void Post(StreamRecord& record, const uint8_t* data = nullptr, int count = 0);
    // GUI thread, on the queue's wake-up: hands every waiting record on.
    void DeliverQueued();
    void ContinueReading(const StreamRecord& record);
    // The record as its event, handled by the target now, or queued there
    // as an event that owns its bytes.
    void Deliver(const StreamRecord& record, bool now);

    CFactory* m_owner;
    CUSBMan* m_manager;
    std::shared_ptr<Inbox> m_inbox;
    // Counts the opens, so that a read of an earlier open starts no read.
    std::atomic<uint32_t> m_openCount{0};
    // Read by the worker threads when they post; changed on the GUI thread.
    std::atomic<uint8_t> m_slot{kNoSlot};
    DeviceFilter m_filter;
    // The serial number the stream follows, for which the manager keeps a
    // slot while the stream lives; empty when none.
    const wxString m_reserved;
    uint8_t m_triedSlot = kNoSlot;  // GUI thread only
    std::atomic<bool> m_enabled{true};

    wxDECLARE_EVENT_TABLE();
};

}  // namespace Orbo::USB
