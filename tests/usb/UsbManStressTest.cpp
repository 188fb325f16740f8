// The manager under load, for ThreadSanitizer above all: a plug storm and
// bulk and interrupt floods while ports open and close on the GUI thread,
// until each has happened many times, and afterwards no thread or
// descriptor left behind.

#include <atomic>
#include <thread>

#include "UsbManFixture.h"

namespace UsbTest {
namespace {

using Clock = std::chrono::steady_clock;

// Counts what reaches a stream from the manager's worker threads; keeps
// no data, so that memory stays flat however long the flood.
class CountingStream : public Orbo::USB::IStreamCallback {
public:
    void OnInterrupt(const USBResult&, const uint8_t* data, int count) override
    {
        if (data && count > 0)
            m_sum += data[count - 1];
        ++interrupts;
    }
    void OnRead(const USBResult&, const uint8_t* data, int count) override
    {
        if (data && count > 0)
            m_sum += data[count - 1];
        ++reads;
    }
    void OnWrite(const USBResult&, int, intptr_t, int) override { ++writes; }
    void OnError(const USBResult&) override { ++errors; }
    void OnDisconnect() override { ++disconnects; }

    std::atomic<int> interrupts{0}, reads{0}, writes{0}, errors{0}, disconnects{0};

private:
    std::atomic<unsigned> m_sum{0};  // touches every byte handed over
};

// Sends frames, interrupt packets and now and then their errors for as long
// as a data handle takes them.
void Flood(VUsb::CVirtualDevice& device, const std::atomic<bool>& stop)
{
    const Bytes frame = Frame(0x10, 1, 7, Bytes(40, 0x5A));
    uint8_t packet[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    for (unsigned i = 0; !stop.load(); ++i) {
        bool sent;
        if (i % 211 == 0)
            sent = device.SendInterruptError(EIO);
        else if (i % 3 == 0)
            sent = device.SendInterrupt(packet);
        else
            sent = device.SendBulkIn(frame.data(), frame.size());
        if (!sent)
            std::this_thread::sleep_for(1ms);  // no handle open now: pace the retries
    }
}

TEST_F(ManagerTest, PlugStormAndFloodsWhilePortsOpenAndClose)
{
    VUsb::CVirtualDevice& first = AddDevice(1, "flood-a");
    VUsb::CVirtualDevice& second = AddDevice(3, "flood-b");
    VUsb::CVirtualDevice& storm = AddDevice(1, "storm");
    ASSERT_EQ(first.Plug(), 0);
    ASSERT_EQ(second.Plug(), 0);
    StartManager();
    ASSERT_TRUE(WaitFor('A', 2));

    std::atomic<bool> stop{false};
    std::thread floodFirst([&] { Flood(first, stop); });
    std::thread floodSecond([&] { Flood(second, stop); });
    // Mostly plugged and unplugged at once; every eighth plug stays until a
    // scan has found it, so that arrivals and removals run too.
    std::atomic<int> plugs{0}, found{0};
    std::thread stormer([&] {
        for (int i = 0; !stop.load(); ++i) {
            const size_t arrivals = m_notices.Count('A');
            if (storm.Plug() == 0) {
                ++plugs;
                if (i % 8 == 0) {
                    while (!stop.load() && m_notices.Count('A') == arrivals)
                        std::this_thread::sleep_for(1ms);
                    ++found;
                }
            }
            storm.Unplug();
        }
    });

    // The GUI thread opens what it finds and closes it again after a while,
    // with a write now and then, as a port would; until all of it has
    // happened often enough.
    CountingStream streams[Orbo::USB::kSlotCount];
    int opened = 0, closed = 0;
    auto counted = [&](std::atomic<int> CountingStream::*what) {
        int sum = 0;
        for (const CountingStream& stream : streams)
            sum += stream.*what;
        return sum;
    };
    auto enough = [&] {
        return found.load() >= 8 && m_notices.Count('R') >= 8 && opened >= 40 && closed >= 20 &&
               counted(&CountingStream::reads) >= 5000 &&
               counted(&CountingStream::interrupts) >= 2500;
    };
    const auto deadline = Clock::now() + 60s;
    for (unsigned round = 0; !enough() && Clock::now() < deadline; ++round) {
        for (int slot = 0; slot < m_man->GetSlotCount(); ++slot) {
            const auto* info = m_man->GetDeviceInfo(slot);
            if (m_man->IsOpen(slot)) {
                if ((round + slot) % 7 == 0) {
                    const Bytes frame = Frame(0x10, 1, 8);
                    try {
                        m_man->WriteAsync(slot, frame.data(), frame.size(), 1);
                    } catch (const XUSBException&) {
                    }
                }
                if ((round + slot) % 11 == 0) {
                    m_man->ClosePort(slot);
                    ++closed;
                }
            } else if (info && info->productId == 45) {
                try {
                    m_man->OpenPort(slot, &streams[slot], true);
                    ++opened;
                } catch (const XUSBException&) {
                    // unplugged meanwhile
                }
            }
        }
        RunUntil(enough, 5ms);
    }
    EXPECT_TRUE(enough()) << "the load did not come about in time";

    stop = true;
    for (int slot = 0; slot < m_man->GetSlotCount(); ++slot)
        if (m_man->IsOpen(slot))
            m_man->ClosePort(slot);
    stormer.join();
    floodFirst.join();
    floodSecond.join();

    const int reads = counted(&CountingStream::reads);
    const int interrupts = counted(&CountingStream::interrupts);
    EXPECT_GT(plugs.load(), 8);
    EXPECT_GT(opened, 2);
    EXPECT_GT(reads, 0);
    EXPECT_GT(interrupts, 0);
    // Afterwards the table agrees with the bus again: the two flooders only.
    EXPECT_TRUE(RunUntil([&] {
        int present = 0;
        for (int slot = 0; slot < m_man->GetSlotCount(); ++slot)
            present += m_man->HasDevice(slot);
        return present == 2;
    }));
}

}  // namespace
}  // namespace UsbTest
