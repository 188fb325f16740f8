// The USB manager over the libusb backend, with the virtual instrument's own
// logic answering on the emulated device: it is identified as on the
// virtual bus, and its removal and arrival reach the manager.

#include "LibusbFixture.h"

#include <algorithm>
#include <mutex>

#include "EmulatedInstrument.h"
#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBMan.h"
#include "support/EventLoop.h"

namespace LibusbTest {
namespace {

using FennikTest::RunUntil;

// Keeps one letter for each callback in the order they came, and the slot of the latest. A lock
// guards both, so callbacks may come from another thread than the one that counts. Nothing here
// wakes the test; it has to poll Count.
class Notices : public Orbo::USB::IFactoryCallback {
public:
    void OnDeviceArrived(int slot, const std::string&) override { Add('A', slot); }
    void OnDeviceRemoved(int slot, const std::string&) override { Add('R', slot); }
    void OnDeviceError(int slot, const std::string&, const Orbo::USB::USBResult&) override
    {
        Add('D', slot);
    }
    void OnDeviceWaiting(const std::string&) override { Add('W', -1); }
    void OnError(const Orbo::USB::USBResult&) override { Add('E', -1); }
    // Counts since the start, as nothing is ever cleared: after a replug the arrivals stand at 2,
    // not 1.
    int Count(char what)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return static_cast<int>(std::count(m_what.begin(), m_what.end(), what));
    }
    int LastSlot()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_lastSlot;
    }

private:
    // The slot is overwritten by every kind of notice. An arrival in slot 3 followed by a waiting
    // notice leaves -1, so LastSlot is best read right after the notice of interest.
    void Add(char what, int slot)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_what.push_back(what);
        m_lastSlot = slot;
    }
    std::mutex m_lock;
    std::string m_what;
    int m_lastSlot = -1;
};

TEST(LibusbManagerTest, IdentifiesTheInstrumentAndFollowsUnplugAndReplug)
{
    EnsureTestbed();
    CEmulatedInstrument instrument(NextBus());
    std::string whyNot;
    auto driver = Drv::CLibusbDriver::Create(whyNot);
    ASSERT_TRUE(driver) << whyNot;
    Notices notices;
    // The manager takes over the driver and keeps a plain pointer to the notices. Declared last,
    // it is destroyed first, while the notices and the instrument still exist.
    Orbo::USB::CUSBMan manager(&notices, Orbo::USB::kSlotCount, std::move(driver));
    manager.RestartScan();

    // Plugged after the manager started: the hotplug notice brings it in.
    ASSERT_EQ(instrument.Instrument().Plug(), 0);
    ASSERT_TRUE(RunUntil([&] { return notices.Count('A') == 1; }, 10s));
    const int slot = notices.LastSlot();
    const Orbo::USB::CUSBDeviceInfo* info = manager.GetDeviceInfo(slot);
    ASSERT_NE(info, nullptr);
    // The expected values come from the instrument itself, so the test follows its settings and
    // repeats no literals.
    const Sim::Identity expected = instrument.Instrument().Identify();
    EXPECT_EQ(info->vendorId, expected.vendorId);
    EXPECT_EQ(info->productId, expected.productId);
    EXPECT_EQ(info->kind, expected.kind);
    EXPECT_EQ(info->osVersion, expected.osVersion);
    EXPECT_EQ(info->osBuild, expected.osBuild);
    EXPECT_EQ(info->imageType, expected.imageType);
    EXPECT_EQ(info->hardwareRevision, expected.hardwareRevision);
    EXPECT_EQ(info->maxMessageSize, expected.maxMessageSize);
    EXPECT_EQ(info->productName, wxString(expected.productName));
    EXPECT_EQ(info->manufacturer, wxString(expected.manufacturer));
    EXPECT_EQ(info->interfaceName, wxString(expected.interfaceName));
    // The serial number is found under thirdString on the manager's side.
    EXPECT_EQ(info->thirdString, wxString(expected.serial));
    EXPECT_EQ(info->unitName, wxString(expected.unitName));
    EXPECT_TRUE(info->eventCapable);
    EXPECT_FALSE(info->foreignDriver);
    EXPECT_FALSE(info->inUseByOther);

    instrument.Instrument().Unplug();
    ASSERT_TRUE(RunUntil([&] { return notices.Count('R') == 1; }, 10s));
    // Once the removal is reported, the slot has no device info. The pointer taken earlier is not
    // used past the unplug.
    EXPECT_EQ(manager.GetDeviceInfo(slot), nullptr);
    ASSERT_EQ(instrument.Instrument().Plug(), 0);
    ASSERT_TRUE(RunUntil([&] { return notices.Count('A') == 2; }, 10s));
    // Covers the whole run: neither the removal nor the second arrival may be reported as a
    // general error.
    EXPECT_EQ(notices.Count('E'), 0);
}

}  // namespace
}  // namespace LibusbTest
