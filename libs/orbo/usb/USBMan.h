#pragma once

// The USB manager: a table of device slots whose size its creator gives,
// discovery and identification of the devices of the Korvel driver's
// interface classes, and the I/O of open devices with two worker threads of
// its own (the completion thread and the event-listener thread), which it
// starts in its constructor and ends in its destructor.
//
// Identification talks to the device and may wait up to the driver's reply
// limit per request, so it never runs on the GUI thread (which runs every
// engine): each new device is identified on a worker of its own (see
// Identifications.h) and announced on the GUI thread when that ends.
//
// A device for which there is no slot is told as waiting and takes the next
// slot that frees. A stream that follows a serial number keeps a slot for
// it (AddReservation): a new device of another serial takes a slot only
// while more slots are free than such serials are absent from the table.
//
// Every operation is called on the GUI thread. Device notices go to the
// factory callback on the GUI thread; I/O goes to the stream callback of
// the slot on the worker threads (see IStreamCallback), except the end of
// a write still outstanding when its device is taken away: that comes on
// the GUI thread, just before OnDisconnect.

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "orbo/platform/WakeEvent.h"
#include "orbo/usb/DeviceSlot.h"
#include "orbo/usb/Identifications.h"
#include "orbo/usb/USBDeviceDriverList.h"
#include "orbo/usb/USBManTimings.h"
#include "orbo/usb/USBResult.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/IUsbDriver.h"


namespace Orbo::USB {

class ISystemNotices;

class IFactoryCallback;
class IStreamCallback;
class CUSBDeviceInfo;

// The window's table size, and the largest a table may have (slot 255
// stands for none).
constexpr int kSlotCount = 20;
constexpr int kMaxSlotCount = 254;

class CUSBMan : public wxEvtHandler {
public:
    // Makes slotCount slots (1 to kMaxSlotCount; their I/O buffers come when
    // a device is opened), starts the worker threads and watches the
    // driver's device-change notices. Does not scan: the creator calls
    // RestartScan. The program keeps the default time limits.
    CUSBMan(IFactoryCallback* callback, int slotCount,
            std::unique_ptr<Driver::IUsbDriver> driver,
            const UsbManTimings& timings = UsbManTimings());
    // Gives up the identifications in flight and waits for their workers
    // (each is in one request at most, bounded by the driver's reply
    // limit), ends both worker threads (also while they wait) and frees the
    // slots. The streams have closed their devices before.
    ~CUSBMan() override;
    CUSBMan(const CUSBMan&) = delete;
    CUSBMan& operator=(const CUSBMan&) = delete;

    // The one manager of the process, or null.
    static CUSBMan* Get() { return s_instance.load(); }

    // --- Device I/O; failures raise XUSBException ---

    // Opens the slot's device for data and, with startReading, keeps one
    // bulk read outstanding; a read that fails within 50 ms
    // (firstReadGrace) of it is read again, unreported. Never waits.
    // Results 1, 2, 9, 17, 19 (and 7 from the first read). On failure the
    // device is closed again.
    void OpenPort(int slot, IStreamCallback* callback, bool startReading);
    // Closes the device; the slot stays occupied. With a read pending it
    // first sends the wake-up frame and waits at most 500 ms (wakeUpWait)
    // for it to go out and as long again for the answer (after at most
    // 100 ms, syncWaitForPending, for an earlier write). When it returns, no
    // callback into the slot's stream runs or will run. Result 18.
    void ClosePort(int slot);
    // Starts the slot's one bulk read into buffer. Results 5 and 7.
    bool ReadAsync(int slot, uint8_t* buffer, size_t size);
    // For a stream that continues reading itself (see IStreamCallback):
    // starts the next read once it has taken the bytes of the last, unless
    // the device is closed or closing or a read is out. Raises nothing.
    void ContinueReading(int slot);
    // Copies the frame into the slot's write buffer and starts writing it,
    // or, while an earlier write is on its way, queues the copy behind it;
    // never waits. The completion comes as OnWrite with tag and the
    // returned id, in the order written. Result 8.
    int WriteAsync(int slot, const uint8_t* data, size_t size, intptr_t tag);
    // Writes the frame and waits at most 5 s (syncWriteTimeout) for it,
    // after at most 100 ms (syncWaitForPending) for an earlier write;
    // returns the bytes written. Result 8.
    int WriteSync(int slot, const uint8_t* data, size_t size);

    // --- Table ---
    bool IsOpen(int slot) const;
    // The slot holds an identified device (announced or not). A slot kept
    // for a device being identified holds none yet.
    bool HasDevice(int slot) const;
    // The slot is kept for a device being identified.
    bool IsIdentifying(int slot) const;
    // The identified device's record; null for a free slot and while the
    // slot's device is being identified. Changed only on the GUI thread.
    CUSBDeviceInfo* GetDeviceInfo(int slot) const;
    // Where the slot's device is ("usb:1-2@5:0", a bus socket), also while
    // it is identified; empty for a free slot.
    std::string GetDevicePath(int slot) const;
    void SetInUseByOther(int slot, bool inUse);
    int GetSlotCount() const { return static_cast<int>(m_slots.size()); }

    // --- Capacity ---
    // A stream that follows the instrument with this serial number keeps a
    // slot for it while the instrument is absent (restarting). Counted:
    // each Add is ended by one Remove. An empty serial keeps nothing.
    void AddReservation(const wxString& serial);
    void RemoveReservation(const wxString& serial);
    // The paths of the devices told as waiting for a slot, oldest first.
    std::vector<std::string> GetWaitingPaths() const;
    // Scans 250 ms (scanDelay) from now, restarting a scan that was due.
    void RestartScan();
    // Scans done so far, each counted once the devices it found have been
    // identified: after the first, every device present at start has its
    // slot (and its arrival event posted) or has been told as waiting.
    unsigned GetScanCount() const { return m_scanCount; }

    // System notices (see SystemNotices.h), GUI thread. A change notice of
    // the driver's descriptor rescans when it concerns devices. Power
    // notices come on Windows only: a suspend takes every present device as
    // removed, a resume scans every second for ten seconds.
    void OnChangeNotice();
    void OnSuspend();
    void SetResumeMode(bool on);
    int GetScanMode() const { return m_scanMode; }

    static wxString ResultText(const USBResult& result);

private:
    struct FoundDevice {
        std::string path;
        int interfaceClass;
    };
    // An identified device for which there was no slot.
    struct WaitingDevice {
        std::string path;
        std::unique_ptr<CUSBDeviceInfo> record;
        int result;  // of identification
        uint32_t lastError;
    };

    // Discovery and identification (GUI thread).
    void BuildDeviceList(std::vector<FoundDevice>& found);
    void Rescan();
    void HandleArrivals(const std::vector<FoundDevice>& arrived);
    void HandleRemovals(const std::vector<std::string>& gone);
    // The worker of identification id has ended.
    void OnIdentified(uint64_t id);
    void PlaceIdentified(const CIdentifications::Job& job);
    // Puts an identified device into slot (-1: a slot it may take, else it
    // waits) and tells its result.
    void Place(WaitingDevice device, int slot);
    // Gives freed slots to the devices that wait, oldest first.
    void TakeUpWaiting();
    // Counts each scan done once the identifications it started (and
    // those before) have ended.
    void SettleScans();
    int FreeSlotCount() const;
    // Reserved serials that no device in the table has.
    int MissingReservations() const;
    // The free slot a new device may take: the lowest, when more are free
    // than reserved serials are missing or when serial is one of those;
    // -1 otherwise.
    int SlotFor(const wxString* serial) const;
    void OnScanTimer(wxTimerEvent& event);
    void OnResumeTimer(wxTimerEvent& event);

    // I/O (GUI thread unless said).
    DeviceSlot& SlotOf(int slot) const;
    DeviceSlot& OpenSlotOf(int slot, int failureCode) const;
    void OpenSteps(DeviceSlot& s, Driver::Handle handle, IStreamCallback* callback,
                   bool startReading);
    void CancelPending(int slot);
    void RestartRead(int slot, Driver::Handle handle);
    int WaitWhileWritePending(DeviceSlot& s, std::chrono::milliseconds limit) const;
    int StartSlotWrite(DeviceSlot& s, const uint8_t* data, size_t size);
    // WriteSync with its two limits given.
    int WriteWithin(int slot, const uint8_t* data, size_t size,
                    std::chrono::milliseconds pendingWait, std::chrono::milliseconds writeWait);

    // Worker threads.
    void IOCompletionThread();
    void OnCompletion(const Driver::Completion& completion);
    void OnReadCompletion(DeviceSlot& s, const Driver::Completion& completion);
    void OnWriteCompletion(DeviceSlot& s, const Driver::Completion& completion);
    void EventListenerThread();
    void ReadInterrupts(DeviceSlot& s);

    static std::atomic<CUSBMan*> s_instance;

    const UsbManTimings m_timings;
    IFactoryCallback* m_callback;
    std::unique_ptr<Driver::IUsbDriver> m_driver;
    CUSBDeviceDriverList m_knownDevices;
    Driver::CCompletionQueue m_completionQueue;
    wxTimer m_scanTimer;
    wxTimer m_resumeTimer;
    int m_scanMode = 0;
    unsigned m_scanCount = 0;
    // Scans done whose identifications still run: the last one each started.
    std::deque<uint64_t> m_unsettledScans;
    std::vector<std::unique_ptr<DeviceSlot>> m_slots;
    std::vector<WaitingDevice> m_waiting;
    std::vector<wxString> m_reservations;  // one entry per AddReservation
    std::unique_ptr<CIdentifications> m_identifications;

    Platform::CWakeEvent m_stopEvent;  // ends the event-listener thread
    std::unique_ptr<ISystemNotices> m_notices;
    std::thread m_completionThread;
    std::thread m_listenerThread;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace Orbo::USB
