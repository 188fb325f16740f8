// Identification off the GUI thread, and which device takes which slot:
// a device that does not answer holds no other, one that leaves while it is
// identified leaves nothing behind, devices beyond the table wait for a
// slot, and an instrument that restarts finds its slot kept.

#include <unistd.h>

#include <condition_variable>
#include <mutex>

#include "UsbManFixture.h"
#include "orbo/usb/driver/DriverTypes.h"

namespace UsbTest {
namespace {

namespace Code = Orbo::USB::Driver::ControlCode;
using Orbo::USB::Driver::Access;

// Holds a device's first request with one control code on the device's
// thread, as firmware that does not answer would, until released. The host
// gives up on that request after its reply limit.
class RequestGate {
public:
    ~RequestGate() { Release(); }

    void Attach(VUsb::CVirtualDevice& device, uint32_t code)
    {
        device.SetIoctlHandler(
            [this, code](uint32_t asked, const uint8_t*, size_t, uint32_t, VUsb::IoctlReply&) {
                std::unique_lock<std::mutex> lock(m_lock);
                if (asked == code && !m_entered) {
                    m_entered = true;
                    m_changed.wait(lock, [&] { return m_released; });
                }
                return false;  // the table answers
            });
    }
    bool Entered() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_entered;
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_released = true;
        m_changed.notify_all();
    }

private:
    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    bool m_entered = false;
    bool m_released = false;
};

class AdmissionTest : public ManagerTest {
protected:
    void TearDownUsb() override
    {
        m_gate.Release();  // before the devices end their threads
        ManagerTest::TearDownUsb();
    }

    VUsb::CVirtualDevice& AddSerial(const std::string& name, const std::string& serial)
    {
        Identity id;
        id.thirdString = serial;
        return AddDevice(1, name, DeviceTable(id));
    }

    // The notices so far as "A0 path" (what, slot, path), for order.
    std::vector<std::string> Seen() const
    {
        std::vector<std::string> seen;
        for (const auto& n : m_notices.Notices())
            seen.push_back(std::string(1, n.what) + std::to_string(n.slot) + " " + n.path);
        return seen;
    }

    RequestGate m_gate;
};

TEST_F(AdmissionTest, ADeviceThatDoesNotAnswerHoldsNoOtherArrivalNorAnotherDevicesReads)
{
    auto& open = AddDevice(1, "a-open");
    open.Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));
    StreamRecorder stream;
    m_man->OpenPort(0, &stream, true);

    // Enumerated before the other newcomer, and asked first.
    auto& stalled = AddDevice(1, "b-stalled");
    m_gate.Attach(stalled, Code::GetDriverTag);
    stalled.Plug();
    auto& fast = AddDevice(1, "c-fast");
    fast.Plug();
    ASSERT_TRUE(RunUntil([&] { return m_gate.Entered(); }));
    EXPECT_TRUE(m_man->IsIdentifying(1));
    EXPECT_EQ(m_man->GetDevicePath(1), stalled.Path());
    EXPECT_FALSE(m_man->HasDevice(1));
    EXPECT_EQ(m_man->GetDeviceInfo(1), nullptr);

    // The newcomer is announced, and the open device's reads (each after
    // the first started from the GUI thread) come, while the stalled
    // device's request is still out: its query handle is still open.
    ASSERT_TRUE(WaitFor('A', 2));
    open.SendBulkIn("one", 3);
    ASSERT_TRUE(RunUntil([&] { return stream.Count('R') == 1; }));
    open.SendBulkIn("two", 3);
    ASSERT_TRUE(RunUntil([&] { return stream.Count('R') == 2; }));
    EXPECT_TRUE(stalled.HasHandle(Access::Query));
    EXPECT_EQ(Seen().back(), "A2 " + fast.Path());

    // Answered at last, the stalled device is announced in the slot kept
    // for it.
    m_gate.Release();
    ASSERT_TRUE(WaitFor('A', 3));
    EXPECT_EQ(Seen().back(), "A1 " + stalled.Path());
    m_man->ClosePort(0);
}

TEST_F(AdmissionTest, ADeviceThatLeavesWhileIdentifiedIsNeverAnnouncedAndFreesItsSlot)
{
    auto& leaving = AddDevice(1, "leaving");
    m_gate.Attach(leaving, Code::GetDriverTag);
    leaving.Plug();
    StartManager();
    ASSERT_TRUE(RunUntil([&] { return m_gate.Entered(); }));
    ASSERT_TRUE(m_man->IsIdentifying(0));
    // The first scan counts once what it found is identified.
    EXPECT_EQ(m_man->GetScanCount(), 0u);

    // Gone from the bus while its request is out.
    ASSERT_EQ(unlink(leaving.Path().c_str()), 0);
    ASSERT_TRUE(RunUntil([&] { return !m_man->IsIdentifying(0); }));
    EXPECT_EQ(m_man->GetDevicePath(0), "");
    EXPECT_FALSE(m_man->HasDevice(0));
    EXPECT_GT(m_man->GetScanCount(), 0u);

    // Its answer comes too late to be heard of; the slot is the next
    // device's.
    m_gate.Release();
    auto& next = AddDevice(1, "next");
    next.Plug();
    ASSERT_TRUE(WaitFor('A', 1));
    ASSERT_TRUE(ScanAgain());
    EXPECT_EQ(Seen(), std::vector<std::string>{"A0 " + next.Path()});
}

TEST_F(AdmissionTest, TheManagerEndsWhileADeviceIsBeingIdentified)
{
    auto& stalled = AddDevice(1, "stalled");
    m_gate.Attach(stalled, Code::GetDriverTag);
    stalled.Plug();
    StartManager();
    ASSERT_TRUE(RunUntil([&] { return m_gate.Entered(); }));
    // Ends after the request's reply limit at most, its worker joined (the
    // fixture counts the threads), and nobody hears of the device.
    m_man.reset();
    RunPending();
    EXPECT_TRUE(m_notices.Notices().empty());
}

TEST_F(AdmissionTest, DevicesBeyondTheTableWaitAndTakeTheSlotsThatFree)
{
    m_slotCount = 2;
    auto& first = AddDevice(1, "d0");
    first.Plug();
    auto& second = AddDevice(1, "d1");
    second.Plug();
    auto& third = AddDevice(1, "d2");
    third.Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 2));
    ASSERT_TRUE(WaitFor('W', 1));
    ASSERT_TRUE(ScanAgain());
    EXPECT_EQ(m_notices.Count('A'), 2u);
    EXPECT_EQ(m_notices.Count('W'), 1u);
    EXPECT_EQ(m_man->GetWaitingPaths(), std::vector<std::string>{third.Path()});

    // A slot that frees goes to the device that waits, at once.
    const std::string firstPath = first.Path();
    first.Unplug();
    ASSERT_TRUE(WaitFor('A', 3));
    std::vector<std::string> seen = Seen();
    EXPECT_EQ(std::vector<std::string>(seen.end() - 2, seen.end()),
              (std::vector<std::string>{"R0 " + firstPath, "A0 " + third.Path()}));
    EXPECT_EQ(m_man->GetDeviceInfo(0)->slot, 0);
    EXPECT_TRUE(m_man->GetWaitingPaths().empty());

    // One that leaves while it waits is told as gone, with no slot.
    auto& fourth = AddDevice(1, "d3");
    fourth.Plug();
    ASSERT_TRUE(WaitFor('W', 2));
    const std::string fourthPath = fourth.Path();
    fourth.Unplug();
    ASSERT_TRUE(WaitFor('R', 2));
    EXPECT_EQ(Seen().back(), "R-1 " + fourthPath);
    EXPECT_TRUE(m_man->GetWaitingPaths().empty());
}

TEST_F(AdmissionTest, AnInstrumentThatRestartsFindsItsSlotKept)
{
    m_slotCount = 2;
    StartManager();
    m_man->AddReservation("F5-A");
    auto& followed = AddSerial("a", "F5-A");
    followed.Plug();
    ASSERT_TRUE(WaitFor('A', 1));
    AddSerial("b", "F5-B").Plug();
    ASSERT_TRUE(WaitFor('A', 2));

    // While the followed instrument restarts, a newcomer finds its slot
    // kept and waits; the instrument comes back into it.
    followed.Unplug();
    ASSERT_TRUE(WaitFor('R', 1));
    auto& newcomer = AddSerial("c", "F5-C");
    newcomer.Plug();
    ASSERT_TRUE(WaitFor('W', 1));
    EXPECT_FALSE(m_man->HasDevice(0));
    followed.Plug();
    ASSERT_TRUE(WaitFor('A', 3));
    EXPECT_EQ(Seen().back(), "A0 " + followed.Path());
    EXPECT_EQ(m_man->GetWaitingPaths(), std::vector<std::string>{newcomer.Path()});

    // Once nobody follows it any more, the kept slot is anyone's.
    followed.Unplug();
    ASSERT_TRUE(WaitFor('R', 2));
    ASSERT_TRUE(ScanAgain());
    EXPECT_EQ(m_notices.Count('A'), 3u);
    m_man->RemoveReservation("F5-A");
    ASSERT_TRUE(WaitFor('A', 4));
    EXPECT_EQ(Seen().back(), "A0 " + newcomer.Path());
}

}  // namespace
}  // namespace UsbTest
