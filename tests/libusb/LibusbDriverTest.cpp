// The libusb backend against an emulated Fennik 5 in usbfs: identification
// through control requests, frames both ways, the interrupt pipe, and the
// hard moments (held, no permission, unplug mid-transfer, close in flight).

#include "LibusbFixture.h"

#include <cerrno>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../usb/NoDacOverride.h"

namespace LibusbTest {
namespace {

// Byte i is seed + 7i modulo 256, so seed 1 gives 1, 8, 15. As 7 is odd, the bytes repeat only
// after 256, and two different seeds differ at every position. A stale frame or one shifted by a
// few bytes therefore fails the comparison.
Bytes Pattern(std::size_t size, std::uint8_t seed)
{
    Bytes bytes(size);
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<std::uint8_t>(seed + i * 7);
    return bytes;
}

// Tells whether the descriptor becomes ready within the limit. poll gives 0 on a timeout and -1 on
// an error, and both count as not readable. Nothing is read from the descriptor, so the signal is
// still there for the caller to drain.
bool Readable(int fd, std::chrono::milliseconds limit)
{
    pollfd waiting{fd, POLLIN, 0};
    return poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

TEST_F(LibusbDriverTest, ListsTheInstrumentUnderClassOneOnlyAndAnswersIdentification)
{
    Start();
    std::vector<std::string> paths;
    ASSERT_EQ(m_driver->Enumerate(Drv::InterfaceClass::Generic, paths), 0);
    ASSERT_EQ(paths, std::vector<std::string>{m_device->DevicePath()});
    // The same vector is passed again while it still holds a path, so this also checks that
    // Enumerate replaces the old content and does not append to it.
    ASSERT_EQ(m_driver->Enumerate(Drv::InterfaceClass::GenericTrace, paths), 0);
    EXPECT_TRUE(paths.empty());

    Drv::Handle handle = Drv::InvalidHandle;
    ASSERT_EQ(m_driver->Open(m_device->DevicePath(), Drv::Access::Query, handle), 0);
    EXPECT_GE(handle, Drv::LibusbFirstHandle);
    std::uint8_t out[64];
    std::size_t returned = 0;
    ASSERT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::GetDriverTag, nullptr, 0, out, sizeof out, returned), 0);
    // The tag is compared as exactly eight bytes; the check does not count on a terminator in the
    // buffer.
    EXPECT_EQ(std::string(reinterpret_cast<char*>(out), 8), "KORVLUSB");
    ASSERT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::GetProductStringIndex, nullptr, 0, out, 1, returned), 0);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(out[0], 2);  // iProduct of the device descriptor
    ASSERT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::GetInterfaceStringIndex, nullptr, 0, out, 1, returned), 0);
    EXPECT_EQ(out[0], 4);  // iInterface

    // Vendor request 4 (the running version), cut to the caller's room.
    const std::uint8_t osVersion[8] = {0xC0, 4, 0, 0, 0, 0, 2, 0};
    m_identity.osVersion = 0;
    ASSERT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ControlTransfer, osVersion, 8, out, 2, returned), 0);
    EXPECT_EQ(returned, 2u);
    // A standard GET_DESCRIPTOR setup packet. Its 16-bit fields are little-endian: 0, 1 is the
    // value 0x0100, the device descriptor with index 0, and 18, 0 is the length of 18 bytes.
    const std::uint8_t descriptor[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    ASSERT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ControlTransfer, descriptor, 8, out, 4, returned), 0);
    EXPECT_EQ(returned, 4u);  // 18 asked of the device, 4 fit
    // The device has no answer for request 77 and stalls, which the caller sees as EPIPE.
    const std::uint8_t unknown[8] = {0xC0, 77, 0, 0, 0, 0, 2, 0};
    EXPECT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ControlTransfer, unknown, 8, out, 2, returned), EPIPE);
    // A stall leaves the handle usable.
    EXPECT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ControlTransfer, osVersion, 8, out, 2, returned), 0);
    // This handle was opened for Query, and the interrupt request is turned down with EINVAL. The
    // interrupt test below reads its packets through a Data handle.
    EXPECT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ReadInterruptPacket, nullptr, 0, out, 16, returned), EINVAL);
    // A setup packet is eight bytes long, so seven are refused as a bad argument.
    EXPECT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ControlTransfer, osVersion, 7, out, 2, returned), EINVAL);

    // One handle at a time; the next open after Close succeeds at once.
    Drv::Handle second = Drv::InvalidHandle;
    // Even a Query handle keeps out a second open, whatever access that one asks for.
    EXPECT_EQ(m_driver->Open(m_device->DevicePath(), Drv::Access::Data, second), EBUSY);
    ASSERT_EQ(m_driver->Close(handle), 0);
    EXPECT_EQ(m_driver->Close(handle), EBADF);
    ASSERT_EQ(m_driver->Open(m_device->DevicePath(), Drv::Access::Data, second), 0);
    // The number just closed is not given out again at once, so a caller that kept the old handle
    // does not reach the new one by mistake.
    EXPECT_NE(second, handle);
    // A path in the backend's form that names no present device gives ENOENT, while a path of some
    // other form gives EINVAL. Callers can thus tell a device that has gone from a wrong argument.
    EXPECT_EQ(m_driver->Open("usb:99-1@2:0", Drv::Access::Data, handle), ENOENT);
    EXPECT_EQ(m_driver->Open("/tmp/1-foo", Drv::Access::Data, handle), EINVAL);
}

// Frames both ways, among them frames that fill their last packet (these
// end with a zero-length packet, else the device would wait for more).
TEST_F(LibusbDriverTest, FramesRoundTripBothWays)
{
    std::vector<Bytes> received;
    std::mutex lock;
    // The handler runs on the device thread while the test reads the vector, hence the lock around
    // both.
    m_device->SetFrameHandler([&](const std::uint8_t* frame, std::size_t size) {
        std::lock_guard<std::mutex> guard(lock);
        received.emplace_back(frame, frame + size);
    });
    Start();
    const Drv::Handle handle = OpenData();
    Drv::CCompletionQueue queue;
    // The key 7 has no meaning to the driver; it comes back in the completions so that a queue's
    // reader can tell whose they are.
    ASSERT_EQ(m_driver->Associate(handle, queue, 7), 0);
    std::vector<std::uint8_t> buffer(Drv::MaxTransferSize);

    // Sizes 512 and 1024 fill their packets exactly and need the zero-length end. 1000 is 512 +
    // 488 and ends by itself with a short packet, as do 20 and 1. 49151 is 95 packets and 511
    // bytes, one byte short of filling packet 96.
    const std::size_t sizes[] = {20, 512, 1024, 1000, Drv::MaxTransferSize, 49151, 1};
    for (std::size_t size : sizes) {
        SCOPED_TRACE(size);
        const Bytes out = Pattern(size, static_cast<std::uint8_t>(size));
        ASSERT_EQ(m_driver->StartWrite(handle, out.data(), out.size()), 0);
        Drv::Completion done;
        ASSERT_TRUE(queue.WaitFor(done, 5s));
        EXPECT_EQ(done.key, 7u);
        EXPECT_EQ(done.operation, Drv::Operation::Write);
        EXPECT_EQ(done.error, 0);
        EXPECT_EQ(done.bytes, size);
        // The write can complete before the device thread has passed the frame to the handler, so
        // its arrival is waited for separately.
        ASSERT_TRUE(WaitFor([&] {
            std::lock_guard<std::mutex> guard(lock);
            return !received.empty();
        }));
        {
            std::lock_guard<std::mutex> guard(lock);
            // One write must arrive as one frame, neither split at packet borders nor joined with
            // the next.
            EXPECT_EQ(received.size(), 1u);
            EXPECT_EQ(received.front(), out);
            received.clear();
        }

        // The seed is one higher than for the frame written, so bytes left over from the outgoing
        // direction cannot pass for the reply.
        const Bytes in = Pattern(size, static_cast<std::uint8_t>(size + 1));
        ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
        // A handle takes one read at a time. The refused call must leave the first read intact,
        // since the completion below belongs to that one.
        EXPECT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), EALREADY);
        m_device->SendBulkIn(in);
        ASSERT_TRUE(queue.WaitFor(done, 5s));
        EXPECT_EQ(done.operation, Drv::Operation::Read);
        ASSERT_EQ(done.error, 0);
        ASSERT_EQ(done.bytes, size);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer.begin()));
        std::size_t bytes = 0;
        // Taking the completion from the queue does not use up the result: GetResult still finds
        // it, and with 0 ms it has no time to wait for anything.
        EXPECT_EQ(m_driver->GetResult(handle, Drv::Operation::Read, 0ms, bytes), 0);
        EXPECT_EQ(bytes, size);
    }
    // The loop has shown that MaxTransferSize itself is accepted, so this pins the limit to the
    // byte.
    EXPECT_EQ(m_driver->StartWrite(handle, buffer.data(), Drv::MaxTransferSize + 1), EINVAL);
    // The handle is still tied to the local queue, so it must be closed before the queue is
    // destroyed.
    ASSERT_EQ(m_driver->Close(handle), 0);
}

// A frame longer than the read's buffer never runs past it.
TEST_F(LibusbDriverTest, AFrameLongerThanTheReadFailsWithoutOverrun)
{
    Start();
    const Drv::Handle handle = OpenData();
    // Only the first 64 bytes are offered to the read; the 16 behind them are a guard. An overrun
    // would show at once: the pattern's byte 64 is 1 + 7 * 64 = 449, or 193 as a byte, and not
    // 0xEE.
    std::vector<std::uint8_t> buffer(64 + 16, 0xEE);
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), 64), 0);
    m_device->SendBulkIn(Pattern(100, 1));
    std::size_t bytes = 0;
    // No queue is associated here, so GetResult itself waits for the end of the read, up to five
    // seconds.
    EXPECT_EQ(m_driver->GetResult(handle, Drv::Operation::Read, 5s, bytes), EMSGSIZE);
    for (std::size_t i = 64; i < buffer.size(); ++i)
        ASSERT_EQ(buffer[i], 0xEE);
}

TEST_F(LibusbDriverTest, InterruptPacketsSignalTheEventAndQueueInOrder)
{
    Start();
    const Drv::Handle handle = OpenData();
    const int event = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    ASSERT_GE(event, 0);
    ASSERT_EQ(m_driver->RegisterEvent(handle, event), 0);
    std::uint8_t packet[16];
    // 99 is there to be overwritten: with no packet waiting, the read succeeds and must set the
    // count to 0.
    std::size_t count = 99;
    ASSERT_EQ(m_driver->ReadInterruptPacket(handle, packet, count), 0);
    EXPECT_EQ(count, 0u);

    const Bytes first = Pattern(16, 1), second = Pattern(16, 2);
    m_device->SendInterrupt(first.data(), first.size());
    m_device->SendInterrupt(Pattern(5, 9).data(), 5);  // not the instrument's size: dropped
    m_device->SendInterrupt(second.data(), second.size());
    ASSERT_TRUE(Readable(event, 5000ms));
    std::vector<Bytes> got;
    // Each call of the condition takes a packet off the driver's queue, so it collects as well as
    // tests. The event only tells that something has come; the second packet may still be on its
    // way, and a count of 0 just means another try.
    ASSERT_TRUE(WaitFor([&] {
        if (m_driver->ReadInterruptPacket(handle, packet, count) == 0 && count == 16)
            got.emplace_back(packet, packet + 16);
        return got.size() == 2;
    }));
    EXPECT_EQ(got[0], first);
    EXPECT_EQ(got[1], second);

    m_device->SendInterruptError(EPROTO);
    // The error reaches the driver some time after it is sent, so reads that succeed with no
    // packet are repeated until one fails.
    ASSERT_TRUE(WaitFor([&] { return m_driver->ReadInterruptPacket(handle, packet, count) != 0; }));
    // A descriptor that is not the registered one is refused, and the registration stays, as the
    // next call shows.
    EXPECT_EQ(m_driver->UnregisterEvent(handle, event + 100), EINVAL);
    // Unregistering comes before close, or the driver could signal a descriptor number that by
    // then belongs to something else.
    EXPECT_EQ(m_driver->UnregisterEvent(handle, event), 0);
    close(event);
}

TEST_F(LibusbDriverTest, AnInterfaceClaimedElsewhereIsHeld)
{
    m_device->SetClaimedElsewhere(true);
    Start();
    Drv::Handle handle = Drv::InvalidHandle;
    EXPECT_EQ(m_driver->Open(m_device->DevicePath(), Drv::Access::Query, handle), EBUSY);
    // The same driver must succeed now, which shows that the failed open left nothing behind that
    // would block the next one.
    m_device->SetClaimedElsewhere(false);
    EXPECT_EQ(m_driver->Open(m_device->DevicePath(), Drv::Access::Query, handle), 0);
}

TEST_F(LibusbDriverTest, ANodeWithoutPermissionIsPermissionDenied)
{
    Start();
    // The mode changes after Start, so that the plug and the driver's creation succeed and only
    // the open meets the closed node.
    ASSERT_EQ(chmod(m_device->NodePath().c_str(), 0), 0);
    Drv::Handle handle = Drv::InvalidHandle;
    int error;
    {
        // A process with the CAP_DAC_OVERRIDE capability, such as root, opens a node of mode 0 all
        // the same. The guard therefore covers the open, and its scope ends before the results are
        // checked.
        UsbTest::NoDacOverride asUser;
        error = m_driver->Open(m_device->DevicePath(), Drv::Access::Data, handle);
    }
    EXPECT_EQ(error, EACCES);
    EXPECT_STREQ(strerror(error), "Permission denied");
}

// Unplug while a read and (on another plug) a write are out: both end with
// ENODEV, and so does every later operation, until Close.
TEST_F(LibusbDriverTest, UnplugEndsReadAndWriteWithNoDevice)
{
    Start();
    // The read round uses the plug made by Start. The write round must come last, because
    // HoldWrites stays in force from then on.
    for (const bool duringWrite : {false, true}) {
        SCOPED_TRACE(duringWrite ? "write" : "read");
        if (duringWrite) {
            ASSERT_EQ(m_device->Plug(), 0);
            m_device->HoldWrites();
        }
        // Opened anew in each round, as the new plug has another address and so another path.
        const Drv::Handle handle = OpenData();
        Drv::CCompletionQueue queue;
        ASSERT_EQ(m_driver->Associate(handle, queue, 1), 0);
        std::vector<std::uint8_t> buffer(Drv::MaxTransferSize);
        const Bytes frame = Pattern(300, 3);
        if (duringWrite)
            ASSERT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), 0);
        else
            ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
        // The read must have reached the device, so that Unplug ends a transfer that is really
        // out. The write round passes here at once.
        ASSERT_TRUE(WaitFor([&] { return m_device->PendingReads() == 1 || duringWrite; }));
        m_device->Unplug();
        Drv::Completion done;
        ASSERT_TRUE(queue.WaitFor(done, 5s));
        EXPECT_EQ(done.operation, duringWrite ? Drv::Operation::Write : Drv::Operation::Read);
        EXPECT_EQ(done.error, ENODEV);
        std::uint8_t packet[16];
        std::size_t count = 0;
        EXPECT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), ENODEV);
        EXPECT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), ENODEV);
        EXPECT_EQ(m_driver->ReadInterruptPacket(handle, packet, count), ENODEV);
        const std::uint8_t setup[8] = {0xC0, 4, 0, 0, 0, 0, 2, 0};
        EXPECT_EQ(m_driver->Ioctl(handle, Drv::ControlCode::ControlTransfer, setup, 8, packet, 2, count), ENODEV);
        // Close succeeds on a device that has gone; the handle stays the caller's to close, and it
        // goes before the round's queue and buffer do.
        EXPECT_EQ(m_driver->Close(handle), 0);
    }
}

// Close with a read, a write and the interrupt transfer out: the buffers go
// back to the caller at once (ASan watches), nothing is posted, and the
// device can be opened again.
TEST_F(LibusbDriverTest, CloseWithTransfersInFlightLetsGoOfTheBuffers)
{
    // Set before the first write, so that the write of each round stays out until Close.
    m_device->HoldWrites();
    Start();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        const Drv::Handle handle = OpenData();
        Drv::CCompletionQueue queue;
        ASSERT_EQ(m_driver->Associate(handle, queue, 1), 0);
        // The buffer is on the heap so that it can be freed right after Close. A transfer that
        // still wrote to it would then touch freed memory, which ASan reports.
        auto buffer = std::make_unique<std::vector<std::uint8_t>>(Drv::MaxTransferSize);
        ASSERT_EQ(m_driver->StartRead(handle, buffer->data(), buffer->size()), 0);
        const Bytes frame = Pattern(100, 4);
        ASSERT_EQ(m_driver->StartWrite(handle, frame.data(), frame.size()), 0);
        ASSERT_TRUE(WaitFor([&] { return m_device->PendingReads() == 1; }));
        ASSERT_EQ(m_driver->Close(handle), 0);
        buffer.reset();
        // Only the last round sends a frame: it stays queued in the device, and in an earlier
        // round it would complete the next round's read, which has to stay out.
        if (round == 2)
            m_device->SendBulkIn(Pattern(50, 5));  // nobody may write it anywhere (the next read takes it)
        Drv::Completion done;
        // Waits a little, since a completion posted late by the driver would be as wrong as one
        // posted during Close.
        EXPECT_FALSE(queue.WaitFor(done, 50ms));
    }
    const Drv::Handle handle = OpenData();
    EXPECT_NE(handle, Drv::InvalidHandle);
}

TEST_F(LibusbDriverTest, CancelEndsTheReadAndTheNextReadGetsTheNextFrame)
{
    Start();
    const Drv::Handle handle = OpenData();
    Drv::CCompletionQueue queue;
    ASSERT_EQ(m_driver->Associate(handle, queue, 1), 0);
    std::vector<std::uint8_t> buffer(Drv::MaxTransferSize);
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    // Makes sure the cancel meets a read that the device already holds, and not one still on its
    // way there.
    ASSERT_TRUE(WaitFor([&] { return m_device->PendingReads() == 1; }));
    ASSERT_EQ(m_driver->Cancel(handle, Drv::Operation::Read), 0);
    Drv::Completion done;
    ASSERT_TRUE(queue.WaitFor(done, 5s));
    EXPECT_EQ(done.error, ECANCELED);
    // Started at once, even if libusb has not given the cancelled one back.
    ASSERT_EQ(m_driver->StartRead(handle, buffer.data(), buffer.size()), 0);
    const Bytes frame = Pattern(77, 6);
    ASSERT_TRUE(WaitFor([&] { return m_device->PendingReads() == 1; }));
    m_device->SendBulkIn(frame);
    ASSERT_TRUE(queue.WaitFor(done, 5s));
    EXPECT_EQ(done.error, 0);
    ASSERT_EQ(done.bytes, frame.size());
    EXPECT_TRUE(std::equal(frame.begin(), frame.end(), buffer.begin()));
    EXPECT_EQ(m_driver->Close(handle), 0);  // before the queue goes
}

TEST_F(LibusbDriverTest, HotplugArrivalAndRemovalSignalTheChangeDescriptor)
{
    std::string whyNot;
    // The driver is created with nothing plugged, unlike in Start, so the plug below can only be
    // noticed as a hotplug arrival.
    m_driver = Drv::CLibusbDriver::Create(whyNot);
    ASSERT_TRUE(m_driver) << whyNot;
    const int notices = m_driver->ChangeNoticeFd();
    ASSERT_GE(notices, 0);
    // Clears whatever creation may have left, so that the next signal stands for the plug.
    m_driver->DrainChangeNotices();
    ASSERT_EQ(m_device->Plug(), 0);
    ASSERT_TRUE(Readable(notices, 5000ms));
    EXPECT_TRUE(m_driver->DrainChangeNotices());
    std::vector<std::string> paths;
    ASSERT_EQ(m_driver->Enumerate(Drv::InterfaceClass::Generic, paths), 0);
    EXPECT_EQ(paths, std::vector<std::string>{m_device->DevicePath()});

    m_device->Unplug();
    ASSERT_TRUE(Readable(notices, 5000ms));
    EXPECT_TRUE(m_driver->DrainChangeNotices());
    // The removal may show in the list a moment after the notice, so the listing is repeated until
    // it is empty.
    ASSERT_TRUE(WaitFor([&] {
        return m_driver->Enumerate(Drv::InterfaceClass::Generic, paths) == 0 && paths.empty();
    }));
}

}  // namespace
}  // namespace LibusbTest
