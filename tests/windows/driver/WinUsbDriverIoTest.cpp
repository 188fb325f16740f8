// The Windows backend's bulk pipes against a named pipe standing in for a
// device interface: frames both ways through the completion port, a frame
// too large for the caller, cancel, close with a read outstanding, a device
// that goes away, and the errors of Open.

#include "PipeDevice.h"

#include "orbo/usb/driver/WinUsbDriver.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>

namespace WinDriverTest {
namespace {

using namespace Orbo::USB::Driver;
using namespace std::chrono_literals;

// Every handle that OpenData attaches gets this same key, so the tests tell handles apart by
// Completion::handle, not by the key.
constexpr std::uintptr_t Key = 7;

// Byte i is seed + i * 31 modulo 256, so seed 3 gives 3, 34, 65. As 31 is odd, the pattern repeats
// only after 256 bytes, and frames with neighbouring seeds differ at every position. Shifted, cut
// or stale data therefore fails a comparison.
Bytes Frame(std::size_t size, std::uint8_t seed)
{
    Bytes frame(size);
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = static_cast<std::uint8_t>(seed + i * 31);
    return frame;
}

class WinDriverIo : public ::testing::Test {
protected:
    // The lister stands in for the system's device list: the pipe is the one Generic device, and
    // other classes have none. It reads the path when it is called, not when the driver is built.
    WinDriverIo()
        : driver(
              [this](InterfaceClass interfaceClass, std::vector<std::string>& paths) {
                  paths.clear();
                  if (interfaceClass == InterfaceClass::Generic)
                      paths.push_back(device.Path());
                  return 0;
              },
              CreateWinDeviceControl())
    {
    }

    // A data handle of the device, its completions in `queue`.
    Handle OpenData()
    {
        // A failed Open is only recorded, and the test runs on with InvalidHandle.
        Handle handle = InvalidHandle;
        EXPECT_EQ(driver.Open(device.Path(), Access::Data, handle), 0);
        EXPECT_TRUE(device.WaitConnected());
        EXPECT_EQ(driver.Associate(handle, queue, Key), 0);
        return handle;
    }

    // After a timeout the failure is recorded and a default Completion returned, so the caller's
    // own checks still run against that.
    Completion Next()
    {
        Completion completion;
        if (!queue.WaitFor(completion, std::chrono::milliseconds(WaitLimitMs)))
            ADD_FAILURE() << "no completion in time";
        return completion;
    }

    // Declaration order matters: the driver's lister reads device, and destruction runs in
    // reverse, so the driver goes first, then the queue, then the pipe.
    CPipeDevice device;
    CCompletionQueue queue;
    CWinUsbDriver driver;  // closes its handles first
};

TEST_F(WinDriverIo, FramesGoBothWaysThroughTheCompletionPort)
{
    std::vector<std::string> paths;
    ASSERT_EQ(driver.Enumerate(InterfaceClass::Generic, paths), 0);
    ASSERT_EQ(paths, std::vector<std::string>{device.Path()});
    // paths still holds the pipe's path from the call above, so this also shows that an old list
    // does not survive.
    ASSERT_EQ(driver.Enumerate(InterfaceClass::Sonda, paths), 0);
    EXPECT_TRUE(paths.empty());

    const Handle handle = OpenData();
    Bytes buffer(MaxTransferSize);
    // Each of the six frames gets its own seed, so bytes left in the buffer by an earlier round
    // cannot pass for the new frame.
    std::uint8_t seed = 1;
    for (std::size_t size : {std::size_t{1}, std::size_t{517}, MaxTransferSize}) {
        SCOPED_TRACE(size);
        const Bytes in = Frame(size, seed++);
        ASSERT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), 0);
        ASSERT_TRUE(device.Send(in));
        Completion read = Next();
        EXPECT_EQ(read.key, Key);
        EXPECT_EQ(read.handle, handle);
        EXPECT_EQ(read.operation, Operation::Read);
        EXPECT_EQ(read.error, 0);
        ASSERT_EQ(read.bytes, size);
        EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer.begin()));
        std::size_t bytes = 0;
        // The result can still be asked for after its completion was taken from the queue, and a
        // wait of 0 ms is enough because the read has ended.
        EXPECT_EQ(driver.GetResult(handle, Operation::Read, 0ms, bytes), 0);
        EXPECT_EQ(bytes, size);

        const Bytes out = Frame(size, seed++);
        ASSERT_EQ(driver.StartWrite(handle, out.data(), out.size()), 0);
        // Taken before the round ends, so that out stays alive for as long as the write may need
        // it.
        Completion written = Next();
        EXPECT_EQ(written.handle, handle);
        EXPECT_EQ(written.operation, Operation::Write);
        EXPECT_EQ(written.error, 0);
        EXPECT_EQ(written.bytes, size);
        Bytes received;
        ASSERT_TRUE(device.Receive(received));
        EXPECT_EQ(received, out);
    }
    // One completion was taken for each operation, so anything left here would be a duplicate.
    EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(WinDriverIo, FrameLargerThanTheCallersBufferFailsWithoutTouchingIt)
{
    const Handle handle = OpenData();
    // The buffer is twice the 64 bytes the driver is told of, and the fill value shows a write on
    // either side of that limit.
    Bytes buffer(128, 0x5A);
    ASSERT_EQ(driver.StartRead(handle, buffer.data(), 64), 0);
    // One byte over the limit is the smallest frame that must be refused.
    ASSERT_TRUE(device.Send(Frame(65, 3)));
    const Completion read = Next();
    EXPECT_EQ(read.error, EMSGSIZE);
    EXPECT_EQ(read.bytes, 0u);
    EXPECT_EQ(buffer, Bytes(128, 0x5A));

    // The next frame that fits comes whole.
    const Bytes fits = Frame(64, 4);
    // A remainder of the refused frame would show up here as a single byte, 195 (3 + 64 * 31
    // modulo 256), in place of 64 bytes beginning with 4.
    ASSERT_EQ(driver.StartRead(handle, buffer.data(), 64), 0);
    ASSERT_TRUE(device.Send(fits));
    EXPECT_EQ(Next().bytes, 64u);
    EXPECT_TRUE(std::equal(fits.begin(), fits.end(), buffer.begin()));
}

TEST_F(WinDriverIo, CancelEndsTheReadAndTheNextReadTakesTheNextFrame)
{
    const Handle handle = OpenData();
    Bytes buffer(MaxTransferSize, 0x5A);
    EXPECT_EQ(driver.Cancel(handle, Operation::Read), 0);  // nothing outstanding
    ASSERT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), 0);
    // A handle has one read at a time. The refusal leaves the first read in place, which is the
    // one cancelled below.
    EXPECT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), EALREADY);

    ASSERT_EQ(driver.Cancel(handle, Operation::Read), 0);
    // Cancel returning 0 does not replace the completion: the read still ends through the queue,
    // with ECANCELED and no bytes.
    const Completion cancelled = Next();
    EXPECT_EQ(cancelled.operation, Operation::Read);
    EXPECT_EQ(cancelled.error, ECANCELED);
    EXPECT_EQ(cancelled.bytes, 0u);
    std::size_t bytes = 0;
    EXPECT_EQ(driver.GetResult(handle, Operation::Read, 0ms, bytes), ECANCELED);

    // Started at once, while the kernel may still be giving the cancelled
    // request back: the frame comes to this read, once.
    ASSERT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), 0);
    const Bytes in = Frame(300, 9);
    ASSERT_TRUE(device.Send(in));
    const Completion read = Next();
    EXPECT_EQ(read.error, 0);
    ASSERT_EQ(read.bytes, in.size());
    EXPECT_TRUE(std::equal(in.begin(), in.end(), buffer.begin()));
    // A second completion here would mean that the cancelled request had been reported twice or
    // had taken part in the new frame.
    EXPECT_EQ(queue.Size(), 0u);
}

TEST_F(WinDriverIo, CloseWithAReadOutstandingPostsNothingAndLeavesTheBufferAlone)
{
    const Handle first = OpenData();
    Bytes buffer(MaxTransferSize, 0x5A);
    ASSERT_EQ(driver.StartRead(first, buffer.data(), buffer.size()), 0);
    ASSERT_EQ(driver.Close(first), 0);
    std::size_t bytes = 0;
    // From Close on, the number is unknown to the driver, so results, new reads and a second Close
    // all give EBADF.
    EXPECT_EQ(driver.GetResult(first, Operation::Read, 0ms, bytes), EBADF);
    EXPECT_EQ(driver.StartRead(first, buffer.data(), buffer.size()), EBADF);
    EXPECT_EQ(driver.Close(first), EBADF);

    // The device is free at once: the next open of it is granted, gets a
    // new handle, and its frame goes to its own read only.
    device.Relisten();
    // The pipe has a single instance, so it has to listen again before this open can succeed.
    const Handle second = OpenData();
    // Handle numbers rise and are not reused, so a caller still holding the old one cannot reach
    // the new connection.
    EXPECT_GT(second, first);
    Bytes other(MaxTransferSize);
    ASSERT_EQ(driver.StartRead(second, other.data(), other.size()), 0);
    const Bytes in = Frame(200, 5);
    ASSERT_TRUE(device.Send(in));
    const Completion read = Next();
    // A completion posted for the closed read would have been queued earlier and would come out
    // here with the first handle.
    EXPECT_EQ(read.handle, second);
    EXPECT_EQ(read.bytes, in.size());
    EXPECT_EQ(queue.Size(), 0u);
    // Checked last, after a frame has passed through the device, so that a late write by the
    // closed read would be seen.
    EXPECT_EQ(buffer, Bytes(MaxTransferSize, 0x5A));
}

TEST_F(WinDriverIo, DeviceThatGoesAwayEndsTheReadAndEveryLaterOperation)
{
    const Handle handle = OpenData();
    Bytes buffer(MaxTransferSize);
    ASSERT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), 0);
    // The read is outstanding at this point, so the loss is reported through the queue. The calls
    // further down report it by their return value.
    device.Unplug();
    const Completion read = Next();
    EXPECT_EQ(read.handle, handle);
    EXPECT_EQ(read.error, ENODEV);
    EXPECT_EQ(read.bytes, 0u);

    std::size_t bytes = 0;
    EXPECT_EQ(driver.GetResult(handle, Operation::Read, 0ms, bytes), ENODEV);
    EXPECT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), ENODEV);
    EXPECT_EQ(driver.StartWrite(handle, buffer.data(), 10), ENODEV);
    std::size_t returned = 0;
    EXPECT_EQ(driver.Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, buffer.data(), 254, returned),
              ENODEV);
    // A call refused at its start posts no completion, so a caller must not wait for one.
    EXPECT_EQ(queue.Size(), 0u);
    // Losing the device does not release the handle; the caller still closes it, and that
    // succeeds.
    EXPECT_EQ(driver.Close(handle), 0);
}

TEST_F(WinDriverIo, WriteToADeviceThatWentFailsAtOnce)
{
    const Handle handle = OpenData();
    // With nothing outstanding, no completion announces the loss, so StartWrite itself has to find
    // it and return ENODEV.
    device.Unplug();
    const Bytes out = Frame(40, 2);
    EXPECT_EQ(driver.StartWrite(handle, out.data(), out.size()), ENODEV);
    Bytes buffer(MaxTransferSize);
    EXPECT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), ENODEV);
    EXPECT_EQ(queue.Size(), 0u);
}

// A file held open without sharing, as another program holds a device.
class CHeldFile {
public:
    CHeldFile()
    {
        wchar_t folder[MAX_PATH];
        wchar_t name[MAX_PATH];
        // With 0 as its number, GetTempFileNameW also creates the file, which is why it can be
        // opened as existing below and has to be deleted at the end.
        if (!GetTempPathW(MAX_PATH, folder) || !GetTempFileNameW(folder, L"fnk", 0, name)) {
            ADD_FAILURE() << "no temporary file: error " << GetLastError();
            return;
        }
        // Stored before the open, so that the destructor deletes the file even if it could not be
        // held.
        m_name = name;
        // Share mode 0 makes any further open fail with a sharing violation, which the driver is
        // expected to report as EBUSY.
        m_file = CreateFileW(name, GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
        if (m_file == INVALID_HANDLE_VALUE)
            ADD_FAILURE() << "cannot hold the temporary file: error " << GetLastError();
        // The prefix gives an ordinary file the form of a device path. Without it Open would
        // answer EINVAL, as for win.ini in OpenErrors, and never reach the held file.
        m_path = "\\\\?\\";
        for (wchar_t c : m_name)
            m_path += static_cast<char>(c);  // the temporary folder of the prefix is ASCII
    }
    ~CHeldFile()
    {
        // The handle has to be closed first: it does not share deletion, so DeleteFileW would fail
        // while it is open.
        if (m_file != INVALID_HANDLE_VALUE)
            CloseHandle(m_file);
        if (!m_name.empty())
            DeleteFileW(m_name.c_str());
    }
    const std::string& Path() const { return m_path; }

private:
    std::wstring m_name;
    std::string m_path;
    HANDLE m_file = INVALID_HANDLE_VALUE;
};

TEST_F(WinDriverIo, OpenErrors)
{
    Handle held = InvalidHandle;
    // Kept open through the whole table, since it is what makes the pipe busy for the first case.
    ASSERT_EQ(driver.Open(device.Path(), Access::Query, held), 0);
    CHeldFile heldFile;
    // The process id keeps the name from matching a pipe of another test run.
    const std::string missing = "\\\\.\\pipe\\fennik-win-driver-none-" + std::to_string(GetCurrentProcessId());

    // The path with a NUL inside is given its length, 12, because a plain literal would end after
    // 10 characters and test a valid name. The last case pairs a missing pipe with an unknown
    // access value: EINVAL, not ENOENT, shows that the access is checked before the path is
    // opened.
    const struct {
        std::string path;
        Access access;
        int error;
    } cases[] = {
        {device.Path(), Access::Data, EBUSY},  // the one instance is ours already
        {heldFile.Path(), Access::Query, EBUSY},
        {missing, Access::Data, ENOENT},
        {"C:\\windows\\win.ini", Access::Query, EINVAL},  // not a device path
        {"usb:1-2@3:0", Access::Data, EINVAL},
        {"", Access::Data, EINVAL},
        {std::string("\\\\.\\pipe\\a\0b", 12), Access::Data, EINVAL},
        {"\\\\.\\pipe\\\xff\xfe", Access::Data, EINVAL},  // not UTF-8
        {missing, static_cast<Access>(7), EINVAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // An arbitrary value that has to survive, as a failed Open leaves the caller's handle
        // unchanged.
        Handle handle = 12345;
        EXPECT_EQ(driver.Open(c.path, c.access, handle), c.error);
        EXPECT_EQ(handle, 12345u);
    }

    // A query handle has no pipes.
    Bytes buffer(64);
    std::size_t count = 0;
    EXPECT_EQ(driver.Associate(held, queue, Key), EBADF);
    EXPECT_EQ(driver.StartRead(held, buffer.data(), buffer.size()), EBADF);
    EXPECT_EQ(driver.StartWrite(held, buffer.data(), 1), EBADF);
    EXPECT_EQ(driver.RegisterEvent(held, GetCurrentProcess()), EBADF);
    EXPECT_EQ(driver.ReadInterruptPacket(held, buffer.data(), count), EBADF);
    // An unknown handle, and one past its close.
    EXPECT_EQ(driver.StartRead(held + 1, buffer.data(), buffer.size()), EBADF);
    EXPECT_EQ(driver.Close(held), 0);
    EXPECT_EQ(driver.Ioctl(held, ControlCode::GetDriverTag, nullptr, 0, buffer.data(), 64, count), EBADF);
}

}  // namespace
}  // namespace WinDriverTest
