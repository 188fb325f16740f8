// The driver layer's pipes on the virtual bus: reads and writes through the
// completion queue, interrupt packets, errors the device sends, malformed
// packets, unplug and close with operations outstanding.

#include "DriverFixture.h"

#include "orbo/usb/driver/VirtualBusPacket.h"

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace DriverTest {
namespace {

using namespace Orbo::USB::Driver;

// Frames the device received, in order.
class CReceived {
public:
    // Copies the bytes, so the frame pointer need not outlive the call. The lock is needed because
    // the device's handler adds frames while the test's own thread counts and reads them.
    void Add(const std::uint8_t* frame, std::size_t size)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_frames.emplace_back(frame, frame + size);
    }
    std::size_t Count() const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_frames.size();
    }
    // Returns a copy, since a reference could dangle when a later Add makes the vector grow. An
    // index past the end throws.
    Bytes At(std::size_t i) const
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_frames.at(i);
    }

private:
    mutable std::mutex m_lock;
    std::vector<Bytes> m_frames;
};

// A poll with a zero timeout never blocks and leaves the counter as it is, so a signal stays
// visible until Reset drains it.
bool Signalled(int eventFd)
{
    pollfd readable{eventFd, POLLIN, 0};
    return poll(&readable, 1, 0) == 1;
}

// One read takes the eventfd's counter back to zero, however many signals it had added up. The
// descriptor must be non-blocking: with nothing to drain the read then fails at once, which is
// fine here, instead of hanging the test.
void Reset(int eventFd)
{
    std::uint64_t count;
    [[maybe_unused]] ssize_t drained = read(eventFd, &count, sizeof count);
}

using BulkPipes = CDriverTest;

TEST_F(BulkPipes, WriteAndReadComeThroughTheQueue)
{
    CReceived received;
    // Added but not yet plugged, so that the handler is in place before the host can open the
    // device and write to it.
    VUsb::CVirtualDevice& device = AddDevice(1, "fennik5");
    device.SetBulkOutHandler([&](const std::uint8_t* frame, std::size_t size) {
        received.Add(frame, size);
        // The answer is seeded with the first byte received, which ties it to its write: the
        // 100-byte frame starts with 100, so its answer is Frame(20, 100), starting 100, 107, 114.
        const Bytes answer = Frame(20, frame[0]);
        device.SendBulkIn(answer.data(), answer.size());
    });
    ASSERT_EQ(device.Plug(), 0);
    const Handle handle = OpenData(device);

    std::vector<std::uint8_t> readBuffer(MaxTransferSize);
    ASSERT_EQ(m_driver->StartRead(handle, readBuffer.data(), readBuffer.size()), 0);
    // A handle takes one read at a time. The refused second call leaves the first outstanding, and
    // the loop below still gets its completion.
    EXPECT_EQ(m_driver->StartRead(handle, readBuffer.data(), readBuffer.size()), EALREADY);

    for (std::size_t size : {std::size_t{1}, std::size_t{100}, MaxTransferSize}) {
        SCOPED_TRACE(size);
        Bytes frame = Frame(size, static_cast<std::uint8_t>(size));
        ASSERT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), 0);
        frame.assign(frame.size(), 0);  // the caller's buffer is free at once

        // Both completions come, in either order.
        bool wrote = false, read = false;
        for (int i = 0; i < 2; ++i) {
            const Completion done = Next(m_queue);
            EXPECT_EQ(done.key, 7u);
            EXPECT_EQ(done.handle, handle);
            EXPECT_EQ(done.error, 0);
            if (done.operation == Operation::Write) {
                EXPECT_EQ(done.bytes, size);
                wrote = true;
            } else {
                ASSERT_EQ(done.operation, Operation::Read);
                ASSERT_EQ(done.bytes, 20u);
                EXPECT_EQ(Bytes(readBuffer.begin(), readBuffer.begin() + 20), Frame(20, static_cast<std::uint8_t>(size)));
                read = true;
                // Starts the read for the next round's answer. This has to follow the comparison
                // above, because from here on the driver may write into readBuffer again. After
                // the last round it leaves a read outstanding, which Close has to end.
                ASSERT_EQ(m_driver->StartRead(handle, readBuffer.data(), readBuffer.size()), 0);
            }
        }
        EXPECT_TRUE(wrote && read);
        ASSERT_EQ(received.Count(), size == 1 ? 1u : size == 100 ? 2u : 3u);
        EXPECT_EQ(received.At(received.Count() - 1), Frame(size, static_cast<std::uint8_t>(size)));
        std::size_t bytes = 0;
        // Taking the completion from the queue does not use up the result: GetResult still reports
        // the finished write without waiting.
        EXPECT_EQ(m_driver->GetResult(handle, Operation::Write, 0ms, bytes), 0);
        EXPECT_EQ(bytes, size);
    }
    const Bytes tooLong(MaxTransferSize + 1);
    EXPECT_EQ(m_driver->StartWrite(handle, tooLong.data(), tooLong.size()), EINVAL);
    EXPECT_EQ(m_driver->Close(handle), 0);
    m_devices.clear();  // its callback uses this test's locals
}

TEST_F(BulkPipes, FramesBeforeTheReadWaitInOrder)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const Handle handle = OpenData(device);
    std::size_t bytes = 0;
    EXPECT_EQ(m_driver->GetResult(handle, Operation::Read, 0ms, bytes), EINVAL);  // none started

    const Bytes first = Frame(3, 1), second = Frame(MaxTransferSize, 2);
    // Four sends before any read is started. An error takes its place in the sequence like a
    // frame, so four reads must end with 0, 71, 0 and EIO in turn.
    ASSERT_TRUE(device.SendBulkIn(first.data(), first.size()));
    ASSERT_TRUE(device.SendBulkInError(71));
    ASSERT_TRUE(device.SendBulkIn(second.data(), second.size()));
    ASSERT_TRUE(device.SendBulkInError(0));  // not an error number: still a failure

    std::vector<std::uint8_t> buffer(MaxTransferSize);
    struct Expected {
        int error;
        Bytes frame;
    };
    for (const Expected& expected : {Expected{0, first}, Expected{71, {}}, Expected{0, second}, Expected{EIO, {}}}) {
        ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
        const Completion done = Next(m_queue);
        EXPECT_EQ(done.operation, Operation::Read);
        EXPECT_EQ(done.error, expected.error);
        ASSERT_EQ(done.bytes, expected.frame.size());
        EXPECT_EQ(Bytes(buffer.begin(), buffer.begin() + done.bytes), expected.frame);
        // GetResult returns the transfer's own error, the same number its completion carried.
        EXPECT_EQ(m_driver->GetResult(handle, Operation::Read, 0ms, bytes), expected.error);
    }
    // An error reaches a read that is already waiting, too.
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    ASSERT_TRUE(device.SendBulkInError(EIO));
    const Completion done = Next(m_queue);
    EXPECT_EQ(done.error, EIO);
    EXPECT_EQ(done.bytes, 0u);
    EXPECT_EQ(m_driver->Close(handle), 0);
}

// A device that stops reading: writes stay outstanding, end when it reads
// again, or with ECANCELED when cancelled.
TEST_F(BulkPipes, WriteToADeviceThatStopsReading)
{
    // While blocked is true the handler holds up the device's reading thread, so frames pile up in
    // the socket until a write cannot finish. The handler records a frame after the gate, so
    // nothing is counted before it opens.
    std::mutex gate;
    std::condition_variable opened;
    bool blocked = true;
    CReceived received;
    VUsb::CVirtualDevice& device = AddDevice(1, "fennik5");
    device.SetBulkOutHandler([&](const std::uint8_t* frame, std::size_t size) {
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return !blocked; });
        received.Add(frame, size);
    });
    ASSERT_EQ(device.Plug(), 0);
    const Handle handle = OpenData(device);
    const Bytes frame = Frame(MaxTransferSize, 9);

    // Write until the socket takes no more.
    auto fill = [&] {
        // Returns the number of writes that finished, without the one left pending: if writes 0 to
        // 4 finish and write 5 stays in progress, the result is 5. Completions of finished writes
        // are taken here, so the next one in the queue belongs to the pending write. The count at
        // the end of the test therefore adds 1 for the write the second call leaves behind.
        std::size_t bytes = 0;
        // The bound turns a socket that never fills into a failed test instead of an endless loop.
        for (int i = 0; i < 200; ++i) {
            EXPECT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), 0);
            if (m_driver->GetResult(handle, Operation::Write, 0ms, bytes) == EINPROGRESS)
                return i;
            EXPECT_EQ(Next(m_queue).error, 0);
        }
        ADD_FAILURE() << "the socket never filled";
        return 0;
    };
    const int sentFirst = fill();
    std::size_t bytes = 0;
    // Running out of time does not end the write: it is still in progress, which is why another
    // write is refused below and there is something left to cancel.
    EXPECT_EQ(m_driver->GetResult(handle, Operation::Write, 20ms, bytes), EINPROGRESS);
    EXPECT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), EALREADY);
    EXPECT_EQ(m_driver->Cancel(handle, Operation::Write), 0);
    // Cancelling still posts a completion. It must be taken here, or the second fill would find
    // ECANCELED where it expects the result of its own write.
    Completion done = Next(m_queue);
    EXPECT_EQ(done.operation, Operation::Write);
    EXPECT_EQ(done.error, ECANCELED);
    EXPECT_EQ(m_driver->GetResult(handle, Operation::Write, 0ms, bytes), ECANCELED);

    // Pending again; then the device reads and the write ends by itself.
    const int sentSecond = fill();
    {
        // The flag changes under the handler's mutex. Otherwise the handler could test it, miss
        // the notification and then sleep for good.
        std::lock_guard<std::mutex> lock(gate);
        blocked = false;
    }
    opened.notify_all();
    EXPECT_EQ(m_driver->GetResult(handle, Operation::Write, 5000ms, bytes), 0);
    EXPECT_EQ(bytes, MaxTransferSize);
    // The wait in GetResult took nothing from the queue, so the write's completion is still there
    // to be read.
    done = Next(m_queue);
    EXPECT_EQ(done.operation, Operation::Write);
    EXPECT_EQ(done.error, 0);
    // Every write that ended well arrived, the cancelled one did not.
    EXPECT_TRUE(WaitFor([&] { return received.Count() == static_cast<std::size_t>(sentFirst + sentSecond + 1); }));
    EXPECT_EQ(m_driver->Close(handle), 0);
    m_devices.clear();  // its callback uses this test's locals
}

TEST_F(BulkPipes, CancelAndCloseWithAReadOutstanding)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const Handle handle = OpenData(device);
    // The fill shows up stray writes: the frame sent later runs from 1 to 64 in steps of 7 and
    // contains no 0xAA, so a single byte of it in the buffer fails the last comparison.
    std::vector<std::uint8_t> buffer(MaxTransferSize, 0xAA);
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(m_driver->Cancel(handle, Operation::Read), 0);
    const Completion cancelled = Next(m_queue);
    EXPECT_EQ(cancelled.operation, Operation::Read);
    EXPECT_EQ(cancelled.error, ECANCELED);

    // Close ends the read silently and the buffer is never written again.
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    EXPECT_EQ(m_driver->Close(handle), 0);
    // The device notices the close on its own time. Without this wait the send below could still
    // find the connection open.
    EXPECT_TRUE(WaitFor([&] { return !device.HasHandle(Access::Data); }));
    const Bytes frame = Frame(10, 1);
    EXPECT_FALSE(device.SendBulkIn(frame.data(), frame.size()));
    // Close posts nothing, and nothing can be posted for the handle after it.
    Completion late;
    EXPECT_FALSE(m_queue.WaitFor(late, 0ms));
    EXPECT_EQ(buffer, std::vector<std::uint8_t>(MaxTransferSize, 0xAA));

    std::size_t bytes = 0;
    // A closed handle is refused with EBADF by each of these calls, unlike a handle whose device
    // was unplugged, which gives ENODEV until it is closed.
    EXPECT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), EBADF);
    EXPECT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), EBADF);
    EXPECT_EQ(m_driver->GetResult(handle, Operation::Read, 0ms, bytes), EBADF);
    EXPECT_EQ(m_driver->Cancel(handle, Operation::Read), EBADF);
}

// Unplug in the middle of a transfer: the read ends with an error, every
// later operation fails, the socket is gone from the bus.
TEST_F(BulkPipes, UnplugWithAReadOutstanding)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const Handle handle = OpenData(device);
    std::vector<std::uint8_t> buffer(MaxTransferSize);
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    device.Unplug();

    const Completion done = Next(m_queue);
    EXPECT_EQ(done.operation, Operation::Read);
    EXPECT_EQ(done.error, ENODEV);
    EXPECT_EQ(done.bytes, 0u);
    const Bytes frame = Frame(18, 0);
    std::uint8_t output[4];
    std::size_t count = 0;
    EXPECT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), ENODEV);
    EXPECT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), ENODEV);
    EXPECT_EQ(m_driver->Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, output, 4, count), ENODEV);
    EXPECT_EQ(m_driver->ReadInterruptPacket(handle, output, count), ENODEV);
    // Starts with a stale entry, so an empty list afterwards proves that Enumerate replaces the
    // contents instead of appending to them.
    std::vector<std::string> paths{"x"};
    EXPECT_EQ(m_driver->Enumerate(InterfaceClass::Generic, paths), 0);
    EXPECT_TRUE(paths.empty());
    // The handle outlives its device: the unplug does not close it, and closing it must still
    // succeed.
    EXPECT_EQ(m_driver->Close(handle), 0);
}

// The driver goes with handles open and operations outstanding.
TEST_F(BulkPipes, DestroyingTheDriverEndsEverything)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const Handle handle = OpenData(device);
    std::vector<std::uint8_t> buffer(MaxTransferSize);
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    const int event = eventfd(0, EFD_CLOEXEC);
    ASSERT_EQ(m_driver->RegisterEvent(handle, event), 0);
    // Destroyed before the event is closed, while the event is still registered. In the other
    // order the driver could signal a descriptor number that is closed or already in use for
    // something else.
    m_driver.reset();
    close(event);
    EXPECT_TRUE(WaitFor([&] { return !device.HasHandle(Access::Data); }));
    // Its threads have ended: nothing was posted, and nothing can be.
    Completion late;
    EXPECT_FALSE(m_queue.WaitFor(late, 0ms));
}

// --- Malformed packets ---

struct MalformedCase {
    const char* what;
    Bytes packet;
};

// One type byte followed by a zeroed body, so bodySize leaves out the type: Packet(0x63, 4) is
// five bytes, 0x63 and four zeros.
Bytes Packet(std::uint8_t type, std::size_t bodySize)
{
    Bytes packet(1 + bodySize, 0);
    packet[0] = type;
    return packet;
}

TEST_F(BulkPipes, MalformedPacketsCloseTheConnection)
{
    namespace Bus = VirtualBus;
    // The cases cover a type that is unknown, one that runs the wrong way, one that comes at the
    // wrong time, and bodies of the wrong length. The interrupt cases sit one byte either side of
    // the 16 that a valid packet has.
    const MalformedCase cases[] = {
        {"unknown type", Packet(0x63, 4)},
        {"host-to-device type", Packet(Bus::BulkOut, 4)},
        {"OPENED once open", Packet(Bus::Opened, 4)},
        {"reply nobody asked for", Packet(Bus::IoctlReply, 4)},
        {"frame over 49,152 bytes", Packet(Bus::BulkIn, MaxTransferSize + 1)},
        {"short interrupt", Packet(Bus::Interrupt, 15)},
        {"long interrupt", Packet(Bus::Interrupt, 17)},
        {"short read error", Packet(Bus::BulkInError, 3)},
        {"short interrupt error", Packet(Bus::InterruptError, 2)},
    };
    for (const MalformedCase& c : cases) {
        SCOPED_TRACE(c.what);
        VUsb::CVirtualDevice& device = Plug(1, "fennik5");
        const Handle handle = OpenData(device);
        const int event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        ASSERT_EQ(m_driver->RegisterEvent(handle, event), 0);
        // Eight bytes longer than the size given to StartRead, so that a write past the end lands
        // in the 0x55 fill and is caught by the comparison below.
        std::vector<std::uint8_t> buffer(MaxTransferSize + 8, 0x55);
        ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), MaxTransferSize), 0);

        // What came before is delivered; the bad packet, nothing of it.
        const Bytes good = Frame(5, 3);
        ASSERT_TRUE(device.SendBulkIn(good.data(), good.size()));
        ASSERT_TRUE(device.SendRaw(c.packet.data(), c.packet.size()));
        // The one outstanding read takes the good frame. No read is then left for the bad packet
        // to end, so its effect shows in the calls that follow, as EPROTO.
        Completion done = Next(m_queue);
        EXPECT_EQ(done.error, 0);
        EXPECT_EQ(done.bytes, good.size());
        // Wait for the connection to drop first: until the driver has handled the bad packet, a
        // new read could still be accepted.
        EXPECT_TRUE(WaitFor([&] { return !device.HasHandle(Access::Data); }));
        EXPECT_EQ(m_driver->StartRead(handle, buffer.data(), MaxTransferSize), EPROTO);
        EXPECT_EQ(m_driver->StartWrite(handle, good.data(), good.size()), EPROTO);
        // Neither a malformed interrupt packet nor the loss of the connection may signal the
        // event.
        EXPECT_FALSE(Signalled(event));
        EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin() + 5, buffer.end()),
                  std::vector<std::uint8_t>(buffer.size() - 5, 0x55));
        // The event is still registered here, so the handle is closed before the descriptor. Only
        // then does the device go, which lets the next round plug a new one under the same name.
        EXPECT_EQ(m_driver->Close(handle), 0);
        close(event);
        m_devices.clear();
    }
}

// --- Interrupt pipe ---

using InterruptPipe = CDriverTest;

TEST_F(InterruptPipe, PacketsAndErrorsInOrderWithTheEventSignalled)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const Handle handle = OpenData(device);
    const int event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    std::uint8_t packet[InterruptPacketSize];
    // A value that cannot be right, so the check for 0 proves that the call sets count even when
    // nothing waits.
    std::size_t count = 99;

    // Nothing waits: 0 bytes, no signal.
    ASSERT_EQ(m_driver->ReadInterruptPacket(handle, packet, count), 0);
    EXPECT_EQ(count, 0u);
    const Bytes early = Frame(16, 1), first = Frame(16, 2), second = Frame(16, 3);
    // Packets of one connection arrive in order: once the frame sent after
    // the interrupt packet is read, the packet waits in the driver.
    std::vector<std::uint8_t> buffer(MaxTransferSize);
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    ASSERT_TRUE(device.SendInterrupt(early.data()));
    ASSERT_TRUE(device.SendBulkIn(first.data(), first.size()));
    EXPECT_EQ(Next(m_queue).bytes, first.size());
    // Registering while a packet waits signals at once.
    ASSERT_EQ(m_driver->RegisterEvent(handle, event), 0);
    EXPECT_TRUE(Signalled(event));
    // Unregistering a descriptor that was never registered is refused and leaves the real
    // registration alone, as the signal awaited further down shows.
    EXPECT_EQ(m_driver->UnregisterEvent(handle, event + 100), EINVAL);
    // Drains the signal given at registration, or the wait below would be met by it before a new
    // packet came. The early packet itself stays in the driver.
    Reset(event);

    ASSERT_TRUE(device.SendInterrupt(first.data()));
    ASSERT_TRUE(device.SendInterruptError(EPIPE));
    ASSERT_TRUE(device.SendInterrupt(second.data()));
    // One signal is enough to look for: an eventfd adds signals up, so it does not tell how many
    // packets wait. A reader has to go on until it gets 0 bytes.
    EXPECT_TRUE(WaitFor([&] { return Signalled(event); }));

    struct Expected {
        int error;
        Bytes packet;
    };
    for (const Expected& expected :
         {Expected{0, early}, Expected{0, first}, Expected{EPIPE, {}}, Expected{0, second}}) {
        // Packets arrive on the driver's thread: wait for each.
        int error = 0;
        // Success with 0 bytes means nothing has arrived yet, so try again. An error ends the wait
        // too: it is reported once, in its place between the packets, and does not block the one
        // behind it.
        ASSERT_TRUE(WaitFor([&] {
            count = 0;
            error = m_driver->ReadInterruptPacket(handle, packet, count);
            return error != 0 || count != 0;
        }));
        EXPECT_EQ(error, expected.error);
        if (!expected.error) {
            ASSERT_EQ(count, InterruptPacketSize);
            EXPECT_EQ(Bytes(packet, packet + count), expected.packet);
        }
    }
    ASSERT_EQ(m_driver->ReadInterruptPacket(handle, packet, count), 0);
    EXPECT_EQ(count, 0u);

    // Unregistered: no more signals, packets still kept.
    Reset(event);
    ASSERT_EQ(m_driver->UnregisterEvent(handle, event), 0);
    ASSERT_TRUE(device.SendInterrupt(first.data()));
    // Reading the packet proves that it reached the driver, which gives the check for a silent
    // event below its meaning.
    ASSERT_TRUE(WaitFor([&] {
        EXPECT_EQ(m_driver->ReadInterruptPacket(handle, packet, count), 0);
        return count == InterruptPacketSize;
    }));
    EXPECT_FALSE(Signalled(event));
    // The event was unregistered above, so it can be closed while the handle is still open.
    close(event);
    EXPECT_EQ(m_driver->Close(handle), 0);
}

// --- Completion queue ---

TEST(CompletionQueue, StopEntryWakesAWaitingThreadAndOrderHolds)
{
    CCompletionQueue queue;
    std::atomic<bool> stopped{false};
    // Needs no lock: the waiter alone fills it, and the test reads it after join, when that thread
    // has ended.
    std::vector<std::size_t> seen;
    std::thread waiter([&] {
        for (;;) {
            const Completion completion = queue.Wait();
            // The stop entry is a default Completion, so this relies on Custom being the operation
            // such an entry carries.
            if (completion.operation == Operation::Custom)
                break;
            seen.push_back(completion.bytes);
        }
        stopped = true;
    });
    // More entries than the queue holds at first, so that it grows.
    for (std::size_t i = 0; i < 300; ++i)
        queue.Post(Completion{1, 1, Operation::Read, i, 0});
    // Posted last. As the queue keeps its order, the waiter sees all 300 entries before it stops;
    // an entry overtaken by this one would be missing from seen.
    queue.Post(Completion{});
    waiter.join();
    EXPECT_TRUE(stopped);
    ASSERT_EQ(seen.size(), 300u);
    for (std::size_t i = 0; i < seen.size(); ++i)
        EXPECT_EQ(seen[i], i);
    Completion none;
    // The waiter took the stop entry as well, so nothing may be left.
    EXPECT_FALSE(queue.WaitFor(none, 0ms));
}

}  // namespace
}  // namespace DriverTest
