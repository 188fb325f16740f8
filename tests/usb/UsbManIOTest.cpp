// The manager's device I/O and worker threads against scripted devices:
// opening, the one outstanding read, writes, interrupts and closing.

#include <sys/stat.h>

#include <condition_variable>
#include <mutex>
#include <thread>

#include "NoDacOverride.h"
#include "UsbManFixture.h"
#include "orbo/usb/ResultText.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "support/WaitFor.h"

namespace UsbTest {
namespace {

using Orbo::USB::Driver::Access;
using Orbo::USB::Driver::Operation;

constexpr size_t kFrameMax = 49152;

// A stream whose read callback takes its time, as a slow event queue would:
// it stays inside until the test lets it go, and then works on until what
// the test waits for has happened (nothing, unless it says).
class SlowStream : public StreamRecorder {
public:
    void OnRead(const USBResult& r, const uint8_t* data, int count) override
    {
        std::unique_lock<std::mutex> lock(m_lock);
        inside = true;
        m_goOn.wait(lock, [this] { return m_free; });
        lock.unlock();
        if (m_workUntil) {
            EXPECT_TRUE(FennikTest::WaitFor(m_workUntil))
                << "what the callback works until never came";
        }
        StreamRecorder::OnRead(r, data, count);
        inside = false;
    }
    // Before the stream is opened.
    void WorkUntil(std::function<bool()> done) { m_workUntil = std::move(done); }
    // Lets the callback inside, and every later one, go on.
    void Free()
    {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_free = true;
        }
        m_goOn.notify_all();
    }
    std::atomic<bool> inside{false};

private:
    std::mutex m_lock;
    std::condition_variable m_goOn;
    bool m_free = false;
    std::function<bool()> m_workUntil;
};

class DeviceIOTest : public ManagerTest {
protected:
    // A Fennik 5 in slot 0, opened with reading started.
    void OpenFennik()
    {
        PlugFennik();
        m_man->OpenPort(0, &m_stream, true);
        ASSERT_TRUE(m_man->IsOpen(0));
    }

    // prepare sets the device's handlers, before it is plugged in.
    void PlugFennik(const std::function<void(VUsb::CVirtualDevice&)>& prepare = {})
    {
        m_device = &AddDevice(1, "fennik");
        m_log.Attach(*m_device);
        if (prepare)
            prepare(*m_device);
        m_device->Plug();
        StartManager();
        ASSERT_TRUE(WaitFor('A', 1));
    }

    void TearDownUsb() override
    {
        m_log.Release();
        m_slow.Free();
        ManagerTest::TearDownUsb();
    }

    // Waits until everything the device sent before has reached the
    // manager and every completion queued before has been handled, with
    // what it queued for the GUI thread: an interrupt packet follows the
    // device's earlier packets through the driver, and a write of our own
    // follows the earlier completions through the completion queue.
    void Settle()
    {
        static const uint8_t marker[16] = {0x4D};
        const size_t interrupts = m_stream.Count('I');
        ASSERT_TRUE(m_device->SendInterrupt(marker));
        ASSERT_TRUE(RunUntil([&] { return m_stream.Count('I') > interrupts; }));
        const size_t writes = m_stream.Count('W');
        const Bytes frame = Frame(7, 0, 0);
        m_man->WriteAsync(0, frame.data(), frame.size(), 0);
        ASSERT_TRUE(RunUntil([&] { return m_stream.Count('W') > writes; }));
        RunPending();
    }

    static Bytes Pattern(size_t size, uint8_t seed)
    {
        Bytes bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<uint8_t>(seed + i * 7);
        return bytes;
    }

    StreamRecorder m_stream;
    // Outlives the manager, so that no worker thread is left inside it.
    SlowStream m_slow;
    BulkOutLog m_log;
    VUsb::CVirtualDevice* m_device = nullptr;
};

TEST_F(DeviceIOTest, OpeningADeviceHeldByAnotherHandleRaisesTwoAndTellsTheFactoryOnce)
{
    PlugFennik();
    Orbo::USB::Driver::CVirtualBusDriver other(m_bus);
    Orbo::USB::Driver::Handle handle = 0;
    ASSERT_EQ(other.Open(m_device->Path(), Access::Data, handle), 0);

    const USBResult raised = Raised([&] { m_man->OpenPort(0, &m_stream, true); });
    EXPECT_EQ(raised, USBResult(2, 0));
    EXPECT_TRUE(m_man->GetDeviceInfo(0)->inUseByOther);
    EXPECT_FALSE(m_man->IsOpen(0));
    ASSERT_EQ(m_notices.Count('D'), 1u);
    EXPECT_EQ(m_notices.Notices().back().result, USBResult(2, EBUSY));
    other.Close(handle);
}

TEST_F(DeviceIOTest, OpeningADeviceTheUserMayNotOpenIsAnOrdinaryFailure)
{
    PlugFennik();
    ASSERT_EQ(chmod(m_device->Path().c_str(), 0), 0);
    NoDacOverride permissionsCount;
    const USBResult raised = Raised([&] { m_man->OpenPort(0, &m_stream, true); });
    EXPECT_EQ(raised, USBResult(1, EACCES));
    EXPECT_EQ(Orbo::USB::ResultText(raised), "Unable to open device: Permission denied");
    EXPECT_FALSE(m_man->GetDeviceInfo(0)->inUseByOther);
    EXPECT_EQ(m_notices.Count('D'), 0u);
}

TEST_F(DeviceIOTest, EachReadReachesTheStreamAsOneFrameAndReadingGoesOn)
{
    OpenFennik();
    const Bytes first = Pattern(100, 1);
    const Bytes second = Pattern(kFrameMax, 2);
    ASSERT_TRUE(m_device->SendBulkIn(first.data(), first.size()));
    ASSERT_TRUE(m_device->SendBulkIn(second.data(), second.size()));
    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('R') == 2; }));
    const auto reads = m_stream.Calls('R');
    EXPECT_EQ(reads[0].result, USBResult(0, 0));
    EXPECT_EQ(reads[0].count, 100);
    EXPECT_EQ(reads[0].data, first);
    EXPECT_EQ(reads[1].data, second);
}

TEST_F(DeviceIOTest, AFailedFirstReadIsReadAgainWithoutReport)
{
    m_timings.firstReadGrace = UsbManTimings().firstReadGrace;
    // The error is queued for the first read as soon as the handle opens.
    PlugFennik([](VUsb::CVirtualDevice& device) {
        device.SetHandleHandler([&device](bool open, Access access) {
            if (open && access == Access::Data)
                device.SendBulkInError(EIO);
        });
    });
    m_man->OpenPort(0, &m_stream, true);
    const Bytes frame = Pattern(30, 3);
    ASSERT_TRUE(m_device->SendBulkIn(frame.data(), frame.size()));
    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('R') == 1; }));
    EXPECT_EQ(m_stream.Calls('R')[0].data, frame);
    EXPECT_EQ(m_stream.Calls().size(), 1u);
}

TEST_F(DeviceIOTest, ALaterReadErrorEndsReadingSilently)
{
    OpenFennik();
    m_device->SendBulkInError(EIO);
    const Bytes frame = Pattern(30, 4);
    m_device->SendBulkIn(frame.data(), frame.size());
    ASSERT_NO_FATAL_FAILURE(Settle());
    // No read was started after the failed one: the frame waits unread.
    EXPECT_EQ(m_driver->readsStarted.load(), 1);
    EXPECT_EQ(m_stream.Count('R'), 0u);
    EXPECT_EQ(m_stream.Count('E'), 0u);
    EXPECT_TRUE(m_man->IsOpen(0));
}

TEST_F(DeviceIOTest, InterruptPacketsAndErrorsReachTheStream)
{
    OpenFennik();
    const uint8_t packet[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    ASSERT_TRUE(m_device->SendInterrupt(packet));
    ASSERT_TRUE(m_device->SendInterrupt(packet));
    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('I') == 2; }));
    EXPECT_EQ(m_stream.Calls('I')[0].data, Bytes(packet, packet + 16));
    EXPECT_EQ(m_stream.Calls('I')[1].count, 16);

    ASSERT_TRUE(m_device->SendInterruptError(EIO));
    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('I') == 3; }));
    const auto failed = m_stream.Calls('I')[2];
    EXPECT_EQ(failed.result, USBResult(9, EIO));
    EXPECT_EQ(failed.count, 0);
}

TEST_F(DeviceIOTest, TwoAsynchronousWritesInARowGetIdsOneApart)
{
    OpenFennik();
    const Bytes a = Pattern(18, 5), b = Pattern(kFrameMax, 6);
    const int first = m_man->WriteAsync(0, a.data(), a.size(), 11);
    const int second = m_man->WriteAsync(0, b.data(), b.size(), 12);
    EXPECT_EQ(second, first + 1);

    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('W') == 2 && m_log.Count() == 2; }));
    const auto writes = m_stream.Calls('W');
    EXPECT_EQ(writes[0].result, USBResult(0, 0));
    EXPECT_EQ(writes[0].count, 18);
    EXPECT_EQ(writes[0].tag, 11);
    EXPECT_EQ(writes[0].writeId, first);
    EXPECT_EQ(writes[1].count, static_cast<int>(kFrameMax));
    EXPECT_EQ(writes[1].tag, 12);
    EXPECT_EQ(writes[1].writeId, second);
    EXPECT_EQ(m_log.Frames(), (std::vector<Bytes>{a, b}));
}

TEST_F(DeviceIOTest, ASynchronousWriteReturnsTheBytesWritten)
{
    OpenFennik();
    const Bytes frame = Pattern(40, 7);
    EXPECT_EQ(m_man->WriteSync(0, frame.data(), frame.size()), 40);
    // Its completion still comes, with tag 0.
    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('W') == 1; }));
    EXPECT_EQ(m_stream.Calls('W')[0].tag, 0);
    ASSERT_TRUE(RunUntil([&] { return m_log.Count() == 1; }));
    EXPECT_EQ(m_log.Frames()[0], frame);
}

TEST_F(DeviceIOTest, WritesThatCannotBeCarriedOrHaveNoDeviceFail)
{
    OpenFennik();
    const Bytes tooLong(kFrameMax + 1, 0);
    EXPECT_EQ(Raised([&] { m_man->WriteAsync(0, tooLong.data(), tooLong.size(), 1); }),
              USBResult(8, EMSGSIZE));
    EXPECT_EQ(Raised([&] { m_man->WriteSync(0, tooLong.data(), tooLong.size()); }),
              USBResult(8, EMSGSIZE));
    EXPECT_EQ(Raised([&] { m_man->WriteAsync(1, tooLong.data(), 18, 1); }),
              USBResult(8, ENODEV));
    EXPECT_EQ(Raised([&] { m_man->ReadAsync(1, nullptr, 0); }), USBResult(7, ENODEV));
    EXPECT_EQ(Raised([&] { m_man->ReadAsync(0, nullptr, 0); }), USBResult(5, 0));
}

// A device that stops taking frames: the synchronous write gives up at its
// limit and leaves its frame outstanding from the slot's own buffer; the
// asynchronous write does not wait at all, it is queued behind; each
// write's completion is its own. The limits are short here, so that each is reached at once;
// the synchronous write's wait for a pending one is long enough for the
// completion thread to take the write before it, which a busy machine may
// hold up for more than a few milliseconds.
TEST_F(DeviceIOTest, ADeviceThatStopsReadingHoldsNoWriteForEver)
{
    m_timings.syncWriteTimeout = 50ms;
    m_timings.syncWaitForPending = 500ms;
    OpenFennik();
    m_log.Hold();

    Bytes stalled;
    USBResult raised(-1, 0);
    auto callerBuffer = std::make_unique<Bytes>();
    for (uint8_t seed = 0; seed < 64 && raised.code == -1; ++seed) {
        *callerBuffer = Pattern(kFrameMax, seed);
        raised = Raised([&] { m_man->WriteSync(0, callerBuffer->data(), callerBuffer->size()); });
    }
    ASSERT_EQ(raised, USBResult(8, ETIMEDOUT));
    stalled = *callerBuffer;
    // The caller's buffer is the caller's again.
    std::fill(callerBuffer->begin(), callerBuffer->end(), 0xEE);
    callerBuffer.reset();

    const size_t writesBefore = m_stream.Count('W');
    const Bytes next = Pattern(18, 99);
    auto nextCopy = std::make_unique<Bytes>(next);
    const int id = m_man->WriteAsync(0, nextCopy->data(), nextCopy->size(), 5);
    nextCopy.reset();  // queued as a copy
    // The synchronous write gives up on the earlier ones as busy.
    EXPECT_EQ(Raised([&] { m_man->WriteSync(0, next.data(), next.size()); }),
              USBResult(8, EBUSY));

    // Once the device reads again, the stalled frame arrives as it was and
    // the queued one after it; each completion carries its own tag.
    m_log.Release();
    ASSERT_TRUE(RunUntil([&] { return m_stream.Count('W') == writesBefore + 2; }));
    const auto calls = m_stream.Calls('W');
    EXPECT_EQ(calls[calls.size() - 2].tag, 0);
    EXPECT_EQ(calls.back().tag, 5);
    EXPECT_EQ(calls.back().writeId, id);
    ASSERT_TRUE(RunUntil([&] { return !m_log.Frames().empty() && m_log.Frames().back() == next; }));
    const auto frames = m_log.Frames();
    EXPECT_EQ(frames[frames.size() - 2], stalled);
}

TEST_F(DeviceIOTest, ClosingWithAReadPendingSendsTheWakeUpFrame)
{
    // Only the answer can end the wait: a watch ends it otherwise, and
    // says so.
    m_timings.wakeUpWait = 10min;
    OpenFennik();
    // The device answers every frame, which ends the outstanding read.
    m_log.SetReply([&](const Bytes& frame) { m_device->SendBulkIn(frame.data(), frame.size()); });
    bool watchEndedTheWait = false;
    {
        std::mutex lock;
        std::condition_variable closed;
        bool done = false;
        std::thread watch([&] {
            std::unique_lock<std::mutex> guard(lock);
            if (!closed.wait_for(guard, 5s, [&] { return done; })) {
                watchEndedTheWait = true;
                m_device->SendBulkIn("late", 4);
            }
        });
        m_man->ClosePort(0);
        {
            std::lock_guard<std::mutex> guard(lock);
            done = true;
        }
        closed.notify_all();
        watch.join();
    }
    EXPECT_FALSE(watchEndedTheWait) << "the answer did not end the wait";

    const Bytes wakeUp = {0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x07, 0x00,
                          0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0xD3};
    ASSERT_EQ(m_log.Count(), 1u);
    EXPECT_EQ(m_log.Frames()[0], wakeUp);
    EXPECT_EQ(wakeUp, Frame(7, 0, 0));
    EXPECT_FALSE(m_man->IsOpen(0));
    EXPECT_TRUE(m_man->HasDevice(0));
    // The answer came while closing, and ClosePort has outwaited its
    // completion: nobody hears of it.
    EXPECT_TRUE(m_stream.Calls().empty());
    ASSERT_TRUE(RunUntil([&] { return !m_device->HasHandle(Access::Data); }));
}

TEST_F(DeviceIOTest, ClosingStopsWaitingForADeviceThatDoesNotAnswer)
{
    m_timings.wakeUpWait = 20ms;
    OpenFennik();
    m_man->ClosePort(0);
    EXPECT_FALSE(m_man->IsOpen(0));
    ASSERT_TRUE(RunUntil([&] { return m_log.Count() == 1; }));  // the wake-up frame

    // The slot can be opened again.
    StreamRecorder again;
    m_man->OpenPort(0, &again, true);
    m_device->SendBulkIn("abc", 3);
    ASSERT_TRUE(RunUntil([&] { return again.Count('R') == 1; }));
}

// A device that takes no frame at all: the close's wake-up frame waits for
// it no longer than the wake-up's own limit, not the synchronous write's.
TEST_F(DeviceIOTest, ClosingADeviceThatTakesNoFrameWaitsOnlyTheWakeUpLimit)
{
    m_timings.syncWriteTimeout = 10min;
    m_timings.syncWaitForPending = 500ms;
    m_timings.wakeUpWait = 20ms;
    OpenFennik();
    m_log.Hold();
    // More frames than the connection holds: one write stays outstanding
    // and the rest wait behind it, none of them holding this thread.
    constexpr int kFrames = 64;
    for (uint8_t seed = 0; seed < kFrames; ++seed) {
        const Bytes frame = Pattern(kFrameMax, seed);
        EXPECT_GE(m_man->WriteAsync(0, frame.data(), frame.size(), 1), 0);
    }
    ASSERT_LT(m_stream.Count('W'), static_cast<size_t>(kFrames));

    m_man->ClosePort(0);
    EXPECT_FALSE(m_man->IsOpen(0));
    EXPECT_TRUE(m_man->HasDevice(0));
}

TEST_F(DeviceIOTest, ClosePortReturnsOnlyAfterACallbackIntoTheStreamHasEnded)
{
    PlugFennik();
    // The callback goes on once ClosePort is closing the handle, and ends
    // only after the handle is closed, before ClosePort may return.
    m_driver->beforeClose = [&](Orbo::USB::Driver::Handle) { m_slow.Free(); };
    m_slow.WorkUntil([&] { return m_driver->openHandles.load() == 0; });
    m_man->OpenPort(0, &m_slow, true);
    m_device->SendBulkIn("data", 4);
    ASSERT_TRUE(RunUntil([&] { return m_slow.inside.load(); }));
    m_man->ClosePort(0);
    EXPECT_FALSE(m_slow.inside.load());
    EXPECT_EQ(m_slow.Count('R'), 1u);
}

TEST_F(DeviceIOTest, CompletionsOfAClosedHandleNeverReachTheNextOpen)
{
    // Slot 1 keeps the completion thread busy while slot 0's read and write
    // completions wait behind it; slot 0 is closed and opened again before
    // they are taken. Closing gives up on the write pending there at its
    // limit, so it sends no wake-up frame.
    m_timings.syncWaitForPending = 10ms;
    auto& busy = AddDevice(1, "busy");
    busy.Plug();
    PlugFennik();
    ASSERT_TRUE(WaitFor('A', 2));
    // Slots go by name: "busy" before "fennik".
    const int busySlot = 0, fennikSlot = 1;
    m_man->OpenPort(busySlot, &m_slow, true);
    m_man->OpenPort(fennikSlot, &m_stream, true);
    const Orbo::USB::Driver::Handle closed = m_driver->lastDataHandle.load();
    // The device answers every frame, which ends the outstanding read.
    m_log.SetReply([&](const Bytes& frame) { m_device->SendBulkIn(frame.data(), frame.size()); });

    busy.SendBulkIn("hold", 4);
    ASSERT_TRUE(RunUntil([&] { return m_slow.inside.load(); }));
    const Bytes old = Pattern(18, 8);
    m_man->WriteAsync(fennikSlot, old.data(), old.size(), 77);
    // The answer has ended the read, whose completion now waits too.
    size_t bytes = 0;
    ASSERT_EQ(m_driver->GetResult(closed, Operation::Read, 5s, bytes), 0);
    ASSERT_EQ(bytes, old.size());
    m_man->ClosePort(fennikSlot);

    StreamRecorder next;
    m_man->OpenPort(fennikSlot, &next, true);
    m_slow.Free();

    // The new open's own write and read complete behind the old ones: those
    // have been taken when they come, and neither reached the new open nor
    // ended its transfers.
    const Bytes fresh = Pattern(18, 9);
    const int id = m_man->WriteAsync(fennikSlot, fresh.data(), fresh.size(), 78);
    ASSERT_TRUE(RunUntil([&] { return next.Count('W') >= 1 && next.Count('R') >= 1; }));
    RunPending();
    ASSERT_EQ(next.Count('W'), 1u) << "the old write reached the new open";
    EXPECT_EQ(next.Calls('W')[0].tag, 78);
    EXPECT_EQ(next.Calls('W')[0].writeId, id);
    ASSERT_EQ(next.Count('R'), 1u) << "the old read reached the new open";
    EXPECT_EQ(next.Calls('R')[0].data, fresh);
    EXPECT_EQ(m_stream.Count('W'), 0u) << "a write of a closed handle was reported";
    EXPECT_EQ(m_stream.Count('R'), 0u) << "a read of a closed handle was reported";
    m_man->ClosePort(fennikSlot);
}

TEST_F(DeviceIOTest, UnplugDuringATransferEndsReadingSilentlyAndTheScanReportsIt)
{
    OpenFennik();
    m_device->Unplug();
    ASSERT_TRUE(WaitFor('R', 1));
    // Only the scan speaks: the stream hears of the disconnection, not of
    // the failed read.
    EXPECT_EQ(m_stream.Count('R'), 0u);
    EXPECT_EQ(m_stream.Count('E'), 0u);
    EXPECT_EQ(m_stream.Count('D'), 1u);
    EXPECT_FALSE(m_man->IsOpen(0));
    EXPECT_FALSE(m_man->HasDevice(0));
}

TEST_F(DeviceIOTest, AFailedStepAfterTheOpenClosesTheDeviceAgain)
{
    PlugFennik();
    m_driver->registerEventError = EIO;
    EXPECT_EQ(Raised([&] { m_man->OpenPort(0, &m_stream, true); }), USBResult(17, EIO));
    EXPECT_FALSE(m_man->IsOpen(0));
    EXPECT_EQ(m_driver->openHandles.load(), 0);
    ASSERT_TRUE(RunUntil([&] { return !m_device->HasHandle(Access::Data); }));

    m_driver->registerEventError = 0;
    m_man->OpenPort(0, &m_stream, true);
    EXPECT_TRUE(m_man->IsOpen(0));
}

TEST_F(DeviceIOTest, AFailedCloseStillClosesTheHandleAndFreesTheSlot)
{
    OpenFennik();
    m_log.SetReply([&](const Bytes& frame) { m_device->SendBulkIn(frame.data(), frame.size()); });
    m_driver->unregisterEventError = EINVAL;
    EXPECT_EQ(Raised([&] { m_man->ClosePort(0); }), USBResult(18, EINVAL));
    EXPECT_EQ(m_driver->openHandles.load(), 0);
    EXPECT_FALSE(m_man->IsOpen(0));
    EXPECT_FALSE(m_man->HasDevice(0));
}

}  // namespace
}  // namespace UsbTest
