#pragma once

// A USB manager on the test's own bus, with its device notices recorded.

#include <memory>

#include "FaultyUsbDriver.h"
#include "UsbTestBus.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/XUSBException.h"
#include "support/EventLoop.h"

namespace UsbTest {

using namespace std::chrono_literals;
using FennikTest::RunFor;
using FennikTest::RunPending;
using FennikTest::RunUntil;
using Orbo::USB::CUSBMan;
using Orbo::USB::USBResult;
using Orbo::USB::UsbManTimings;
using Orbo::USB::XUSBException;

class ManagerTest : public BusTest {
protected:
    // Starts the manager and its first scan. The driver passes everything
    // through until a test asks it to fail.
    void StartManager() { StartManager(m_bus); }

    // The same on another bus folder (one below the test's own).
    void StartManager(const std::string& bus)
    {
        auto driver = std::make_unique<FaultyUsbDriver>(bus);
        m_driver = driver.get();
        m_man = std::make_unique<CUSBMan>(&m_notices, m_slotCount, std::move(driver), m_timings);
        m_man->RestartScan();
    }

    void TearDownUsb() override
    {
        m_man.reset();
        m_driver = nullptr;
    }

    bool WaitFor(char what, size_t count, std::chrono::milliseconds limit = 3s)
    {
        return RunUntil([&] { return m_notices.Count(what) >= count; }, limit);
    }

    // Scans once more and waits until that scan has run: whatever a scan
    // would still announce or remove has then been.
    bool ScanAgain()
    {
        const int lists = m_driver->deviceLists.load();
        m_man->RestartScan();
        return RunUntil([&] { return m_driver->deviceLists.load() > lists; });
    }

    // The code of the XUSBException that f raises; -1 when none.
    template <typename F>
    static USBResult Raised(F&& f)
    {
        try {
            f();
        } catch (const XUSBException& e) {
            return e.GetResult();
        }
        return USBResult(-1, 0);
    }

    FactoryRecorder m_notices;
    // What the next StartManager passes.
    UsbManTimings m_timings = QuickTimings();
    int m_slotCount = Orbo::USB::kSlotCount;
    std::unique_ptr<CUSBMan> m_man;
    FaultyUsbDriver* m_driver = nullptr;
};

}  // namespace UsbTest
