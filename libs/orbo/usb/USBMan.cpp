#include "orbo/usb/USBMan.h"

#include <algorithm>

#include "orbo/ThreadCheck.h"
#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/Identifications.h"
#include "orbo/usb/ResultText.h"
#include "orbo/usb/SystemNotices.h"
#include "orbo/usb/USBDeviceInfo.h"

namespace Orbo::USB {

namespace {
constexpr int kScanTimerId = 0;
constexpr int kResumeTimerId = 1;

int TimerMs(std::chrono::milliseconds time)
{
    return static_cast<int>(time.count());
}
}  // namespace

std::atomic<CUSBMan*> CUSBMan::s_instance{nullptr};

wxBEGIN_EVENT_TABLE(CUSBMan, wxEvtHandler)
    EVT_TIMER(kScanTimerId, CUSBMan::OnScanTimer)
    EVT_TIMER(kResumeTimerId, CUSBMan::OnResumeTimer)
wxEND_EVENT_TABLE()

CUSBMan::CUSBMan(IFactoryCallback* callback, int slotCount,
                 std::unique_ptr<Driver::IUsbDriver> driver, const UsbManTimings& timings)
    : m_timings(timings), m_callback(callback), m_driver(std::move(driver)),
      m_scanTimer(this, kScanTimerId), m_resumeTimer(this, kResumeTimerId)
{
    s_instance.store(this);
    slotCount = std::clamp(slotCount, 1, kMaxSlotCount);
    for (int i = 0; i < slotCount; ++i)
        m_slots.push_back(std::make_unique<DeviceSlot>(static_cast<uint8_t>(i)));
    // A worker's end continues on the GUI thread; once the manager is being
    // destroyed its queued calls are dropped with it.
    m_identifications = std::make_unique<CIdentifications>(
        *m_driver, [this](uint64_t id) { CallAfter([this, id] { OnIdentified(id); }); });

    m_listenerThread = std::thread(&CUSBMan::EventListenerThread, this);
    m_completionThread = std::thread(&CUSBMan::IOCompletionThread, this);

    // Device-change (and on Windows power) notices come through the GUI
    // loop.
    m_notices = WatchSystemNotices(*this, *m_driver);
}

CUSBMan::~CUSBMan()
{
    m_identifications.reset();
    m_notices.reset();
    m_scanTimer.Stop();
    m_resumeTimer.Stop();

    // The listener ends on its stop event; without one it could never be
    // woken, and is then never started waiting (see EventListenerThread).
    if (m_stopEvent.IsValid())
        m_stopEvent.Signal();
    if (m_listenerThread.joinable())
        m_listenerThread.join();

    // The completion thread ends on a stop entry of its own, queued behind
    // whatever completions still wait.
    m_completionQueue.Post(Driver::Completion{});
    if (m_completionThread.joinable())
        m_completionThread.join();

    // The streams have closed their devices; the driver closes whatever a
    // stream left open, before the completion queue goes.
    m_driver.reset();
    m_slots.clear();
    s_instance.store(nullptr);
}

wxString CUSBMan::ResultText(const USBResult& result)
{
    return Orbo::USB::ResultText(result);
}

bool CUSBMan::IsOpen(int slot) const
{
    if (slot < 0 || slot >= GetSlotCount())
        return false;
    return m_slots[slot]->HasHandle();
}

bool CUSBMan::HasDevice(int slot) const
{
    if (slot < 0 || slot >= GetSlotCount())
        return false;
    const DeviceSlot::Phase phase = m_slots[slot]->CurrentPhase();
    return phase != DeviceSlot::Phase::Free && phase != DeviceSlot::Phase::Identifying;
}

bool CUSBMan::IsIdentifying(int slot) const
{
    return slot >= 0 && slot < GetSlotCount() &&
           m_slots[slot]->CurrentPhase() == DeviceSlot::Phase::Identifying;
}

CUSBDeviceInfo* CUSBMan::GetDeviceInfo(int slot) const
{
    if (slot < 0 || slot >= GetSlotCount())
        return nullptr;
    return m_slots[slot]->Info();
}

std::string CUSBMan::GetDevicePath(int slot) const
{
    if (slot < 0 || slot >= GetSlotCount())
        return std::string();
    return m_slots[slot]->Path();
}

void CUSBMan::SetInUseByOther(int slot, bool inUse)
{
    if (CUSBDeviceInfo* info = GetDeviceInfo(slot))
        info->inUseByOther = inUse;
}

void CUSBMan::RestartScan()
{
    ORBO_ASSERT_GUI_THREAD();
    m_scanTimer.Stop();
    m_scanTimer.StartOnce(TimerMs(m_timings.scanDelay));
}

void CUSBMan::OnScanTimer(wxTimerEvent&)
{
    Rescan();
}

void CUSBMan::OnResumeTimer(wxTimerEvent&)
{
    m_scanMode = 0;
    RestartScan();
}

void CUSBMan::OnChangeNotice()
{
    if (!m_driver->DrainChangeNotices())
        return;
    // A scan already due sees this change too: a stream of changes (several
    // instruments restarting one after another) never holds it off. After a
    // resume the periodic scan gives way as before.
    if (m_scanMode == 0 && m_scanTimer.IsRunning())
        return;
    RestartScan();
}

void CUSBMan::OnSuspend()
{
    m_scanTimer.Stop();
    std::vector<FoundDevice> present;
    BuildDeviceList(present);
    if (present.empty())
        return;
    std::vector<std::string> gone;
    for (const FoundDevice& device : present)
        gone.push_back(device.path);
    HandleRemovals(gone);
}

void CUSBMan::SetResumeMode(bool on)
{
    if (on) {
        m_scanMode = 2;
        m_resumeTimer.Stop();
        m_resumeTimer.StartOnce(TimerMs(m_timings.resumeWindow));
        m_scanTimer.Stop();
        m_scanTimer.Start(TimerMs(m_timings.resumeScanPeriod), wxTIMER_CONTINUOUS);
    } else {
        m_scanMode = 0;
        RestartScan();
    }
}

}  // namespace Orbo::USB
