#pragma once

// The USB manager: a fixed table of device slots, discovery and
// identification of the devices of the Korvel driver's interface classes,
// and the I/O of open devices with two worker threads of its own (the
// completion thread and the event-listener thread), which it starts in its
// constructor and ends in its destructor.
//
// Every operation is called on the GUI thread. Device notices go to the
// factory callback on the GUI thread; I/O goes to the stream callback of
// the slot on the worker threads (see IStreamCallback), except the end of
// a write still outstanding when its device is taken away: that comes on
// the GUI thread, just before OnDisconnect.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <wx/event.h>
#include <wx/timer.h>

#include "orbo/platform/WakeEvent.h"
#include "orbo/usb/DeviceSlot.h"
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

constexpr int kSlotCount = 20;

class CUSBMan : public wxEvtHandler {
public:
    // Makes the slots, starts the worker threads and watches the driver's
    // device-change notices. Does not scan: the creator calls RestartScan.
    // The program keeps the default time limits.
    CUSBMan(IFactoryCallback* callback, int slotCount,
            std::unique_ptr<Driver::IUsbDriver> driver,
            const UsbManTimings& timings = UsbManTimings());
    // Ends both worker threads (also while they wait) and frees the slots.
    // The streams have closed their devices before.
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
    // for the answer. When it returns, no callback into the slot's stream
    // runs or will run. Result 18.
    void ClosePort(int slot);
    // Starts the slot's one bulk read into buffer. Results 5 and 7.
    bool ReadAsync(int slot, uint8_t* buffer, size_t size);
    // For a stream that continues reading itself (see IStreamCallback):
    // starts the next read once it has taken the bytes of the last, unless
    // the device is closed or closing or a read is out. Raises nothing.
    void ContinueReading(int slot);
    // Copies the frame into the slot's write buffer and starts writing it;
    // the completion comes as OnWrite with tag and the returned id. Waits
    // at most 5 s (asyncWaitForPending) for an earlier write to end.
    // Result 8.
    int WriteAsync(int slot, const uint8_t* data, size_t size, intptr_t tag);
    // Writes the frame and waits at most 5 s (syncWriteTimeout) for it,
    // after at most 100 ms (syncWaitForPending) for an earlier write;
    // returns the bytes written. Result 8.
    int WriteSync(int slot, const uint8_t* data, size_t size);

    // --- Table ---
    bool IsOpen(int slot) const;
    bool HasDevice(int slot) const;
    CUSBDeviceInfo* GetDeviceInfo(int slot) const;
    // Where the slot's device is ("usb:1-2@5:0", a bus socket); empty
    // for a free slot.
    std::string GetDevicePath(int slot) const;
    void SetInUseByOther(int slot, bool inUse);
    int GetSlotCount() const { return static_cast<int>(m_slots.size()); }

    // Scans 250 ms (scanDelay) from now, restarting a scan that was due.
    void RestartScan();
    // Scans done so far: after the first, every device present at start
    // has its slot (and its arrival event posted).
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

    // Discovery and identification (GUI thread).
    void BuildDeviceList(std::vector<FoundDevice>& found);
    void Rescan();
    void HandleArrivals(const std::vector<FoundDevice>& arrived);
    void HandleRemovals(const std::vector<std::string>& gone);
    int QueryDeviceCapabilities(const std::string& path, int interfaceClass,
                                CUSBDeviceInfo& record, uint32_t& lastError);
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
    std::vector<std::unique_ptr<DeviceSlot>> m_slots;

    Platform::CWakeEvent m_stopEvent;  // ends the event-listener thread
    std::unique_ptr<ISystemNotices> m_notices;
    std::thread m_completionThread;
    std::thread m_listenerThread;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace Orbo::USB
