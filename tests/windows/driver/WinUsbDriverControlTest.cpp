// The Windows backend's control codes and interrupt pipe, with a stand-in
// for the kernel driver behind the control seam; the device files are named
// pipes.

#include "PipeDevice.h"

#include "orbo/usb/driver/WinUsbDriver.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

namespace WinDriverTest {
namespace {

using namespace Orbo::USB::Driver;

// What the kernel driver answers, as far as the backend relies on it: a
// table of answers per control code, and the interrupt packets with the
// event it signals when they wait.
class CFakeKernelDriver final : public IWinDeviceControl {
public:
    // A record of one Issue. The input is copied because the caller's buffer need not outlive the
    // call.
    struct Call {
        std::uint32_t code = 0;
        Bytes input;
        bool overlapped = false;  // issued on a data handle
    };

    // The answer to `code`: its output, or an error. `claimed` is the byte
    // count it reports, which a faulty driver may make larger than the room.
    void Answer(std::uint32_t code, Bytes output, DWORD error = ERROR_SUCCESS, std::uint32_t claimed = 0)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // A later answer for the same code replaces the earlier one. With claimed at 0, Issue
        // reports the number of bytes it really copied.
        m_answers[code] = AnswerEntry{std::move(output), error, claimed};
    }
    // An interrupt packet of any size, or an error in line.
    void Push(Bytes packet, DWORD error = ERROR_SUCCESS)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_interrupts.push_back(Interrupt{std::move(packet), error});
        // The packet is queued before the event is set, under the lock that reads also take, so a
        // reader woken by the event finds it. Without a registered event it just waits in the
        // queue.
        if (m_event)
            SetEvent(m_event);
    }
    std::vector<Call> Calls()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_calls;
    }
    HANDLE Registered()
    {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_event;
    }

    // The next control code stays inside the driver until Release.
    void HoldNext()
    {
        // The gate has a lock of its own, so Calls, Push and Answer can still be used while a
        // control code is held.
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_holdNext = true;
    }
    bool WaitHeld()
    {
        std::unique_lock<std::mutex> lock(m_gateLock);
        // The condition is checked before waiting, so a code that was held before this call is not
        // missed.
        return m_gate.wait_for(lock, std::chrono::milliseconds(WaitLimitMs), [this] { return m_held; });
    }
    void Release()
    {
        std::lock_guard<std::mutex> lock(m_gateLock);
        m_released = true;
        m_gate.notify_all();
    }

    std::uint32_t Issue(const WinDevice& device, std::uint32_t code, const void* input,
                        std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                        std::uint32_t& returned) override
    {
        {
            // The held call waits here before it takes m_lock or records itself, so Calls shows it
            // only after Release. The hold is used up at once, and later codes pass through.
            std::unique_lock<std::mutex> gate(m_gateLock);
            if (m_holdNext) {
                m_holdNext = false;
                m_held = true;
                m_gate.notify_all();
                m_gate.wait(gate, [this] { return m_released; });
            }
        }
        std::lock_guard<std::mutex> lock(m_lock);
        const auto* in = static_cast<const std::uint8_t*>(input);
        // The backend passes an event just for overlapped handles, so its presence tells a data
        // handle from a query handle. A null input with size 0 gives an empty record.
        m_calls.push_back(Call{code, Bytes(in, in + inputSize), device.controlEvent != nullptr});
        std::uint64_t value = 0;
        if (code == ControlCode::RegisterEvent || code == ControlCode::UnregisterEvent) {
            // The event handle travels as a 64-bit value whatever the pointer size of the process,
            // so any other input length is refused.
            if (inputSize != sizeof value)
                return ERROR_INVALID_PARAMETER;
            std::memcpy(&value, input, sizeof value);
        }
        switch (code) {
        case ControlCode::RegisterEvent:
            m_event = reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value));
            return ERROR_SUCCESS;
        case ControlCode::UnregisterEvent:
            // The handle value must be the one that was registered. This catches a backend that
            // unregisters the caller's handle and not its own duplicate.
            if (reinterpret_cast<HANDLE>(static_cast<std::uintptr_t>(value)) != m_event)
                return ERROR_INVALID_PARAMETER;
            m_event = nullptr;
            return ERROR_SUCCESS;
        case ControlCode::ReadInterruptPacket: {
            // An empty queue is a success with zero bytes, which is how a reader learns that it
            // has drained all packets.
            returned = 0;
            if (m_interrupts.empty())
                return ERROR_SUCCESS;
            const Interrupt next = m_interrupts.front();
            // Taken off the queue before the error check, so an error is reported once, in its
            // place among the packets, and the next read goes on behind it.
            m_interrupts.pop_front();
            if (next.error)
                return next.error;
            // The copy is limited to the room while the count below is the full size. A 40-byte
            // packet therefore reports 40 with only the first outputSize bytes written.
            std::memcpy(output, next.packet.data(), std::min<std::size_t>(next.packet.size(), outputSize));
            returned = static_cast<std::uint32_t>(next.packet.size());  // maybe more than the room
            return ERROR_SUCCESS;
        }
        default: {
            auto found = m_answers.find(code);
            if (found == m_answers.end())
                return ERROR_INVALID_FUNCTION;
            const AnswerEntry& answer = found->second;
            if (answer.error)
                return answer.error;
            const std::size_t count = std::min<std::size_t>(answer.output.size(), outputSize);
            // The output may be null when there is nothing to copy, and memcpy must not be given a
            // null pointer.
            if (count)
                std::memcpy(output, answer.output.data(), count);
            // A nonzero claim replaces the true count: an answer of 2 bytes with a claim of 4000,
            // read into a room of 1, copies 1 byte and reports 4000.
            returned = answer.claimed ? answer.claimed : static_cast<std::uint32_t>(count);
            return ERROR_SUCCESS;
        }
        }
    }

private:
    struct AnswerEntry {
        Bytes output;
        DWORD error = ERROR_SUCCESS;
        std::uint32_t claimed = 0;
    };
    struct Interrupt {
        Bytes packet;
        DWORD error = ERROR_SUCCESS;
    };

    // Guards the three gate flags below, and nothing else.
    std::mutex m_gateLock;
    std::condition_variable m_gate;
    bool m_holdNext = false;
    bool m_held = false;
    bool m_released = false;

    // Guards the answers, the queue, the recorded calls and the event, which a test and a calling
    // thread may use at the same time.
    std::mutex m_lock;
    std::map<std::uint32_t, AnswerEntry> m_answers;
    std::deque<Interrupt> m_interrupts;
    std::vector<Call> m_calls;
    HANDLE m_event = nullptr;  // the backend's duplicate, while registered
};

Bytes Text(const char* text)
{
    // The terminating zero is left out, so a test must go by the returned count to find the end.
    return Bytes(text, text + std::strlen(text));
}

Bytes Packet(std::uint8_t seed, std::size_t size = InterruptPacketSize)
{
    Bytes packet(size);
    // Each byte is one more than the last, so a shifted or mixed-up packet is noticed.
    // Packet(0x40, 18) runs from 0x40 to 0x51.
    for (std::size_t i = 0; i < size; ++i)
        packet[i] = static_cast<std::uint8_t>(seed + i);
    return packet;
}

class WinDriverControl : public ::testing::Test {
protected:
    WinDriverControl()
        : kernel(new CFakeKernelDriver),
          driver(
              [this](InterfaceClass, std::vector<std::string>& paths) {
                  // Every interface class lists the same single path, that of the pipe.
                  paths = {device.Path()};
                  return 0;
              },
              std::unique_ptr<IWinDeviceControl>(kernel))
    {
        // Codes answered from the table fail with ERROR_INVALID_FUNCTION until a test gives them
        // an answer; this one has its answer from the start.
        kernel->Answer(ControlCode::GetDriverTag, Text("KORVLUSB stand-in"));
    }

    Handle Open(Access access)
    {
        Handle handle = InvalidHandle;
        EXPECT_EQ(driver.Open(device.Path(), access, handle), 0);
        // Finishes the pending listen, so the pipe is ready for a transfer or a hang-up check when
        // the test goes on.
        EXPECT_TRUE(device.WaitConnected());
        return handle;
    }

    // A zero wait just samples the state. The tests' events are manual-reset, so looking does not
    // clear the signal.
    static bool Signalled(HANDLE event) { return WaitForSingleObject(event, 0) == WAIT_OBJECT_0; }
    static bool SignalledSoon(HANDLE event) { return WaitForSingleObject(event, WaitLimitMs) == WAIT_OBJECT_0; }

    CPipeDevice device;
    // Valid only as long as the driver lives. The driver is declared last and so destroyed first,
    // while the pipe its enumerator refers to still exists.
    CFakeKernelDriver* kernel;  // owned by the driver
    CWinUsbDriver driver;
};

TEST_F(WinDriverControl, ControlCodesReachTheKernelDriverAndAnswersStayInTheirRoom)
{
    // A query handle issues them synchronously, a data handle overlapped.
    for (Access access : {Access::Query, Access::Data}) {
        SCOPED_TRACE(static_cast<int>(access));
        const Handle handle = Open(access);
        char tag[254] = {};
        std::size_t returned = 0;
        ASSERT_EQ(driver.Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, tag, sizeof tag, returned), 0);
        EXPECT_EQ(std::string(tag, returned), "KORVLUSB stand-in");
        const auto calls = kernel->Calls();
        ASSERT_FALSE(calls.empty());
        EXPECT_EQ(calls.back().overlapped, access == Access::Data);
        ASSERT_EQ(driver.Close(handle), 0);
        device.Relisten();
    }

    const Handle handle = Open(Access::Data);
    // The setup packet reaches the driver as it is; the data stage comes back.
    const Bytes setup = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
    kernel->Answer(ControlCode::ControlTransfer, Packet(0x40, 18));
    // Four guard bytes follow the 18 offered to the driver; they must still be 0xEE afterwards.
    Bytes descriptor(18 + 4, 0xEE);
    std::size_t returned = 0;
    ASSERT_EQ(driver.Ioctl(handle, ControlCode::ControlTransfer, setup.data(), setup.size(), descriptor.data(),
                           18, returned),
              0);
    EXPECT_EQ(kernel->Calls().back().input, setup);
    EXPECT_EQ(returned, 18u);
    EXPECT_EQ(Bytes(descriptor.begin(), descriptor.begin() + 18), Packet(0x40, 18));
    EXPECT_EQ(Bytes(descriptor.begin() + 18, descriptor.end()), Bytes(4, 0xEE));

    // A driver that reports more than the room it was given.
    kernel->Answer(ControlCode::GetInterfaceNumber, Bytes{3, 0}, ERROR_SUCCESS, 4000);
    std::uint8_t number[2] = {};
    ASSERT_EQ(driver.Ioctl(handle, ControlCode::GetInterfaceNumber, nullptr, 0, number, 1, returned), 0);
    EXPECT_EQ(returned, 1u);
    EXPECT_EQ(number[0], 3);
    EXPECT_EQ(number[1], 0);

    // The interrupt codes have operations of their own; sizes are limited.
    const std::size_t callsBefore = kernel->Calls().size();
    for (std::uint32_t code :
         {ControlCode::RegisterEvent, ControlCode::UnregisterEvent, ControlCode::ReadInterruptPacket})
        EXPECT_EQ(driver.Ioctl(handle, code, nullptr, 0, number, sizeof number, returned), EINVAL);
    // One byte over the limit, tried first as input and then as output.
    Bytes large(MaxTransferSize + 1);
    EXPECT_EQ(driver.Ioctl(handle, ControlCode::ControlTransfer, large.data(), large.size(), nullptr, 0, returned),
              EINVAL);
    EXPECT_EQ(driver.Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, large.data(), large.size(), returned),
              EINVAL);
    // An unchanged count shows that the backend refused all of these itself and passed none on.
    EXPECT_EQ(kernel->Calls().size(), callsBefore);
}

TEST_F(WinDriverControl, CloseDuringAControlCodeClosesTheFileOnceTheCodeIsBack)
{
    const Handle handle = Open(Access::Data);
    // Set after Open, so that the hold catches the Ioctl below and not a code issued while
    // opening.
    kernel->HoldNext();
    int result = -1;
    std::thread caller([&] {
        char tag[254];
        std::size_t returned = 0;
        result = driver.Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, tag, sizeof tag, returned);
    });
    // Close must come while the code is inside the driver; without this wait it could run before
    // the thread has issued it.
    ASSERT_TRUE(kernel->WaitHeld());
    // Close does not wait for the code; the file it is issued on stays open
    // until the code is back, so its handle value cannot be reused meanwhile.
    EXPECT_EQ(driver.Close(handle), 0);
    EXPECT_TRUE(device.ClientPresent());
    kernel->Release();
    caller.join();
    EXPECT_EQ(result, EBADF);
    EXPECT_TRUE(device.WaitHangUp());
}

struct ControlFailure {
    DWORD win32;
    int error;
    bool ends;  // the handle's connection is over
};

class WinDriverControlFailure : public WinDriverControl,
                                public ::testing::WithParamInterface<ControlFailure> {};

TEST_P(WinDriverControlFailure, FailedControlCodeReportsItsErrorAndEndsTheHandleWhenFatal)
{
    const ControlFailure failure = GetParam();
    const Handle handle = Open(Access::Data);
    kernel->Answer(ControlCode::GetProductStringIndex, {}, failure.win32);
    std::uint8_t index = 0;
    // A value no answer would give, to show that a failed code leaves the caller's count alone.
    std::size_t returned = 99;
    EXPECT_EQ(driver.Ioctl(handle, ControlCode::GetProductStringIndex, nullptr, 0, &index, 1, returned),
              failure.error);
    EXPECT_EQ(returned, 99u);

    char tag[254];
    Bytes buffer(MaxTransferSize);
    std::size_t count = 0;
    if (failure.ends) {
        EXPECT_EQ(driver.Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, tag, sizeof tag, returned),
                  failure.error);
        EXPECT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), failure.error);
        EXPECT_EQ(driver.ReadInterruptPacket(handle, buffer.data(), count), failure.error);
    } else {
        EXPECT_EQ(driver.Ioctl(handle, ControlCode::GetDriverTag, nullptr, 0, tag, sizeof tag, returned), 0);
        EXPECT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), 0);
    }
    // A read may still be pending on buffer, so the handle is closed before buffer goes out of
    // scope.
    EXPECT_EQ(driver.Close(handle), 0);
}

// The pipe is still present in these cases, so ERROR_GEN_FAILURE counts as a stall, EPIPE, and the
// handle stays usable.
INSTANTIATE_TEST_SUITE_P(Errors, WinDriverControlFailure,
                         ::testing::Values(ControlFailure{ERROR_GEN_FAILURE, EPIPE, false},
                                           ControlFailure{ERROR_INVALID_FUNCTION, EINVAL, false},
                                           ControlFailure{ERROR_DEVICE_NOT_CONNECTED, ENODEV, true},
                                           ControlFailure{ERROR_TIMEOUT, ETIMEDOUT, true}));

// Windows fails a request on a handle whose device was removed as it fails
// a stalled one (ERROR_GEN_FAILURE); with nothing left at the device's path
// it is the device that went.
TEST_F(WinDriverControl, AGeneralFailureOnceTheDeviceHasGoneIsADeviceGone)
{
    const Handle handle = Open(Access::Data);
    kernel->Answer(ControlCode::GetProductStringIndex, {}, ERROR_GEN_FAILURE);
    // Closing the only server end removes the path, which is what turns the same Windows error
    // from EPIPE into ENODEV.
    device.Unplug();
    std::uint8_t index = 0;
    std::size_t returned = 0;
    EXPECT_EQ(driver.Ioctl(handle, ControlCode::GetProductStringIndex, nullptr, 0, &index, 1, returned),
              ENODEV);
    EXPECT_EQ(driver.Close(handle), 0);
}

TEST_F(WinDriverControl, InterruptPacketsAreReadAfterTheRegisteredEvent)
{
    const Handle handle = Open(Access::Data);
    HANDLE given = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE observer = nullptr;
    // A second handle to the same event object, so the test can watch the signal after it has
    // closed the handle it gave away.
    ASSERT_TRUE(DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &observer, 0, FALSE,
                                DUPLICATE_SAME_ACCESS));

    ASSERT_EQ(driver.RegisterEvent(handle, given), 0);
    // The kernel driver holds a duplicate of the backend's own, 8 bytes.
    const HANDLE registered = kernel->Registered();
    ASSERT_NE(registered, nullptr);
    EXPECT_NE(registered, given);
    EXPECT_EQ(kernel->Calls().back().input.size(), 8u);
    // The caller's handle may go at once.
    CloseHandle(given);

    // Signalled at once, in case packets waited already; none did.
    EXPECT_TRUE(Signalled(observer));
    // Clears the signal from the registration, so the next one can come only from the packets
    // pushed below.
    ResetEvent(observer);
    std::uint8_t packet[InterruptPacketSize + 4];
    std::memset(packet, 0xEE, sizeof packet);
    std::size_t count = 99;
    ASSERT_EQ(driver.ReadInterruptPacket(handle, packet, count), 0);
    EXPECT_EQ(count, 0u);

    // Two packets may leave just one signal on a manual-reset event. A reader therefore has to
    // read until the count is 0 and not once per signal.
    kernel->Push(Packet(1));
    kernel->Push(Packet(2));
    ASSERT_TRUE(SignalledSoon(observer));
    // Reset before the packets are read: one that arrives during the reading signals again,
    // whereas a later reset could wipe out its signal.
    ResetEvent(observer);
    for (std::uint8_t seed : {1, 2}) {
        ASSERT_EQ(driver.ReadInterruptPacket(handle, packet, count), 0);
        ASSERT_EQ(count, InterruptPacketSize);
        EXPECT_EQ(Bytes(packet, packet + InterruptPacketSize), Packet(seed));
    }
    ASSERT_EQ(driver.ReadInterruptPacket(handle, packet, count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(Bytes(packet + InterruptPacketSize, packet + sizeof packet), Bytes(4, 0xEE));

    // Only the registered event can be unregistered; then the driver lets go.
    EXPECT_EQ(driver.UnregisterEvent(handle, observer), EINVAL);
    EXPECT_EQ(driver.UnregisterEvent(handle, given), 0);
    EXPECT_EQ(kernel->Registered(), nullptr);
    EXPECT_EQ(kernel->Calls().back().code, ControlCode::UnregisterEvent);
    EXPECT_EQ(driver.UnregisterEvent(handle, given), EINVAL);
    CloseHandle(observer);
}

TEST_F(WinDriverControl, SecondRegistrationReplacesTheFirst)
{
    const Handle handle = Open(Access::Data);
    HANDLE first = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE second = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    ASSERT_EQ(driver.RegisterEvent(handle, first), 0);
    const HANDLE firstDuplicate = kernel->Registered();
    ASSERT_EQ(driver.RegisterEvent(handle, second), 0);
    const auto calls = kernel->Calls();
    ASSERT_GE(calls.size(), 2u);
    // The old event must be unregistered before the new one is registered, so these are the last
    // two calls, in this order.
    EXPECT_EQ(calls[calls.size() - 2].code, ControlCode::UnregisterEvent);
    std::uint64_t unregistered = 0;
    std::memcpy(&unregistered, calls[calls.size() - 2].input.data(), sizeof unregistered);
    EXPECT_EQ(unregistered, reinterpret_cast<std::uintptr_t>(firstDuplicate));
    EXPECT_EQ(calls.back().code, ControlCode::RegisterEvent);

    // Registering signals an event at once, so both are cleared to make sure that what is seen
    // below comes from the packet.
    ResetEvent(first);
    ResetEvent(second);
    kernel->Push(Packet(7));
    EXPECT_TRUE(SignalledSoon(second));
    // No wait is needed here: the push has already returned, and it signals a single event.
    EXPECT_FALSE(Signalled(first));
    EXPECT_EQ(driver.UnregisterEvent(handle, first), EINVAL);
    CloseHandle(first);
    CloseHandle(second);
}

TEST_F(WinDriverControl, InterruptPacketsOfAnotherSizeAreDroppedAndErrorsComeInLine)
{
    const Handle handle = Open(Access::Data);
    kernel->Push(Packet(1, 7));
    kernel->Push(Packet(2));
    kernel->Push(Packet(3, 40));  // more than the room: reported, not copied
    kernel->Push(Packet(4));
    kernel->Push({}, ERROR_GEN_FAILURE);
    kernel->Push(Packet(5));

    std::uint8_t packet[InterruptPacketSize];
    std::size_t count = 0;
    // One call skips the 7-byte packet and goes on to the next of the right size, so the caller
    // gets Packet(2) and never sees the short one. The 40-byte packet is passed over in the same
    // way before Packet(4).
    ASSERT_EQ(driver.ReadInterruptPacket(handle, packet, count), 0);
    ASSERT_EQ(count, InterruptPacketSize);
    EXPECT_EQ(Bytes(packet, packet + count), Packet(2));
    ASSERT_EQ(driver.ReadInterruptPacket(handle, packet, count), 0);
    ASSERT_EQ(count, InterruptPacketSize);
    EXPECT_EQ(Bytes(packet, packet + count), Packet(4));
    // This error takes up one place in the queue and does not end the handle, so the packet behind
    // it is still delivered.
    EXPECT_EQ(driver.ReadInterruptPacket(handle, packet, count), EPIPE);
    ASSERT_EQ(driver.ReadInterruptPacket(handle, packet, count), 0);
    ASSERT_EQ(count, InterruptPacketSize);
    EXPECT_EQ(Bytes(packet, packet + count), Packet(5));

    // The device goes: the interrupt pipe says so, and so does the rest.
    kernel->Push({}, ERROR_DEVICE_NOT_CONNECTED);
    EXPECT_EQ(driver.ReadInterruptPacket(handle, packet, count), ENODEV);
    EXPECT_EQ(driver.ReadInterruptPacket(handle, packet, count), ENODEV);
    Bytes buffer(MaxTransferSize);
    // The pipe itself is still open, so the read is refused because of the remembered error and
    // not by the file.
    EXPECT_EQ(driver.StartRead(handle, buffer.data(), buffer.size()), ENODEV);
}

}  // namespace
}  // namespace WinDriverTest
