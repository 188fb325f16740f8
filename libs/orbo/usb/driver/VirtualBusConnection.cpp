#include "orbo/usb/driver/VirtualBusConnection.h"

#include "orbo/usb/driver/VirtualBusDevicePacket.h"
#include "orbo/usb/driver/VirtualBusPacket.h"

#include <algorithm>
#include <utility>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Orbo::USB::Driver {

using namespace VirtualBus;

namespace {

// Frames kept for the next reads before the socket is left unread (the
// device then waits, as a real one would with nobody polling its pipe).
constexpr std::size_t BulkQueueLimit = 32;
// Packets received in one go before the I/O thread turns to other handles.
constexpr int ReceiveBurst = 64;

using Clock = std::chrono::steady_clock;

// Sends one packet made of two parts without blocking.
ssize_t SendParts(int socket, const void* head, std::size_t headSize, const void* body,
                  std::size_t bodySize)
{
    iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(body), bodySize}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodySize > 0 ? 2 : 1;
    return sendmsg(socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL);
}

}  // namespace

CVirtualBusConnection::CVirtualBusConnection(CUniqueFd socket, Access access, Handle handle, int wakeFd)
    : CQueuedInterrupts(access, handle), m_wakeFd(wakeFd), m_receive(MaxPacketSize),
      m_socket(std::move(socket))
{
    // Every entry gets its room now, so that no frame allocates however deep
    // the ring fills; pages nobody writes to cost no memory.
    if (m_access == Access::Data) {
        m_bulk.resize(BulkQueueLimit);
        for (WaitingFrame& entry : m_bulk)
            entry.frame.reserve(MaxTransferSize);
    }
}

// --- Control codes ---

int CVirtualBusConnection::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize,
                                 void* output, std::size_t outputSize, std::size_t& returned)
{
    std::lock_guard<std::mutex> serial(m_ioctlLock);
    const auto deadline = Clock::now() + std::chrono::milliseconds(ReplyLimitMs);

    std::unique_lock<std::mutex> lock(m_lock);
    if (int error = UsableLocked(false))
        return error;
    if (m_lostError)
        return m_lostError;
    m_ioctlWaiting = true;
    m_ioctlDone = false;
    m_ioctlError = 0;
    m_ioctlOutput = static_cast<std::uint8_t*>(output);
    m_ioctlOutputSize = outputSize;
    m_ioctlReturned = 0;
    lock.unlock();

    std::uint8_t header[IoctlHeaderSize] = {VirtualBus::Ioctl};
    PutU32(header + 1, code);
    PutU32(header + 5, static_cast<std::uint32_t>(outputSize));
    int sendError = 0;
    for (;;) {
        if (SendParts(m_socket.Get(), header, sizeof header, input, inputSize) >= 0)
            break;
        if (errno != EAGAIN) {
            sendError = errno == EPIPE || errno == ECONNRESET ? ENODEV : errno;
            break;
        }
        // The device is not taking packets: wait for room, within the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) {
            sendError = ETIMEDOUT;
            break;
        }
        pollfd writable{m_socket.Get(), POLLOUT, 0};
        poll(&writable, 1, static_cast<int>(left.count()) + 1);
    }

    lock.lock();
    if (!sendError) {
        m_changed.wait_until(lock, deadline, [this] { return m_ioctlDone || m_closed || m_lostError; });
    }
    int result;
    if (m_ioctlDone) {
        result = m_ioctlError;
        if (!result)
            returned = m_ioctlReturned;
    } else if (m_closed) {
        result = EBADF;
    } else if (m_lostError) {
        result = m_lostError;
    } else {
        // No reply in time (or the packet could not go out): the connection
        // can no longer be trusted to pair replies with requests.
        result = sendError ? sendError : ETIMEDOUT;
        LoseLocked(result == ETIMEDOUT ? ETIMEDOUT : ENODEV);
    }
    m_ioctlWaiting = false;
    m_ioctlOutput = nullptr;
    return result;
}

void CVirtualBusConnection::OnIoctlReplyLocked(std::uint32_t status, const std::uint8_t* output,
                                               std::size_t outputSize)
{
    if (status != 0) {
        m_ioctlError = ErrorFromWire(status);
    } else {
        if (outputSize)
            std::memcpy(m_ioctlOutput, output, outputSize);
        m_ioctlReturned = outputSize;
    }
    m_ioctlDone = true;
    m_changed.notify_all();
}

// --- Bulk pipes ---

int CVirtualBusConnection::IssueReadLocked()
{
    if (m_bulkCount == 0)
        return 0;  // the next frame that comes ends the read
    // A frame came before the read: it ends the read at once.
    const bool wasFull = QueuesFullLocked();
    WaitingFrame& entry = m_bulk[m_bulkHead];
    m_bulkHead = (m_bulkHead + 1) % m_bulk.size();
    --m_bulkCount;
    OnBulkInLocked(entry.frame.data(), entry.frame.size(), entry.error);
    entry.frame.clear();
    // The socket is read again once there is room.
    if (wasFull && !QueuesFullLocked())
        WakeIoThread();
    return 0;
}

int CVirtualBusConnection::IssueWriteLocked(const void* data, std::size_t size)
{
    const std::uint8_t type = BulkOut;
    if (SendParts(m_socket.Get(), &type, 1, data, size) >= 0) {
        FinishLocked(Operation::Write, 0, size);
        return 0;
    }
    if (errno == EAGAIN) {
        // The device is not taking packets now: keep a copy for the I/O
        // thread, so the caller's buffer is free when we return.
        m_writeFrame.resize(1 + size);
        m_writeFrame[0] = type;
        if (size)
            std::memcpy(m_writeFrame.data() + 1, data, size);
        m_writeQueued = true;
        WakeIoThread();
        return 0;
    }
    return errno == EPIPE || errno == ECONNRESET ? ENODEV : errno;
}

void CVirtualBusConnection::StopTransferLocked(Operation operation)
{
    // A read is only a wish for the next frame; a write that waits for the
    // socket is dropped.
    if (operation == Operation::Write)
        m_writeQueued = false;
}

// --- Interrupt pipe ---

void CVirtualBusConnection::PacketTakenLocked(bool wasFull)
{
    if (wasFull && !QueuesFullLocked())
        WakeIoThread();
}

// --- End of the connection ---

void CVirtualBusConnection::ReleaseOnLossLocked()
{
    shutdown(m_socket.Get(), SHUT_RDWR);
    m_writeQueued = false;
}

void CVirtualBusConnection::ReleaseOnCloseLocked()
{
    shutdown(m_socket.Get(), SHUT_RDWR);
    m_writeQueued = false;
    m_interrupts.CloseEvent();
}

void CVirtualBusConnection::WakeIoThread()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wakeFd, &one, sizeof one);
}

// --- I/O thread ---

bool CVirtualBusConnection::QueuesFullLocked() const
{
    return m_bulkCount == m_bulk.size() || m_interrupts.Full();
}

short CVirtualBusConnection::PollEvents()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed || m_lostError)
        return 0;
    short events = 0;
    // A data handle whose queues are full is left unread until a read or
    // ReadInterruptPacket makes room. Query handles have no queues.
    if (m_access != Access::Data || !QueuesFullLocked())
        events |= POLLIN;
    if (m_writeQueued)
        events |= POLLOUT;
    return events;
}

// Runs on the I/O thread.
void CVirtualBusConnection::OnReadable()
{
    for (int i = 0; i < ReceiveBurst; ++i) {
        iovec part{m_receive.data(), m_receive.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t size = recvmsg(m_socket.Get(), &message, MSG_DONTWAIT);
        const int receiveError = size < 0 ? errno : 0;

        std::lock_guard<std::mutex> lock(m_lock);
        if (m_closed || m_lostError)
            return;
        if (size < 0) {
            if (receiveError != EAGAIN && receiveError != EINTR) {
                m_hungUp = receiveError == ECONNRESET;
                LoseLocked(ENODEV);
            }
            return;
        }
        if (size == 0) {
            // The device hung up: unplugged, rebooting, or its process died.
            m_hungUp = true;
            LoseLocked(ENODEV);
            return;
        }
        if (message.msg_flags & MSG_TRUNC) {
            LoseLocked(EPROTO);
            return;
        }
        DispatchLocked(m_receive.data(), static_cast<std::size_t>(size));
        if (m_access == Access::Data && QueuesFullLocked())
            return;
    }
}

void CVirtualBusConnection::DispatchLocked(const std::uint8_t* packet, std::size_t size)
{
    const Expecting expecting =
        m_access == Access::Data ? Expecting::DataHandle : Expecting::QueryHandle;
    const std::size_t awaited = m_ioctlWaiting && !m_ioctlDone ? m_ioctlOutputSize : NoReplyAwaited;
    const DevicePacket parsed = ParseDevicePacket(packet, size, expecting, awaited);
    if (!parsed.valid) {
        LoseLocked(EPROTO);
        return;
    }
    switch (parsed.type) {
    case IoctlReply:
        OnIoctlReplyLocked(parsed.value, parsed.body, parsed.bodySize);
        return;
    case BulkIn:
        OnBulkInLocked(parsed.body, parsed.bodySize, 0);
        return;
    case BulkInError:
        OnBulkInLocked(nullptr, 0, ErrorFromWire(parsed.value));
        return;
    case Interrupt:
        m_interrupts.Push(parsed.body, 0);
        return;
    case InterruptError:
        m_interrupts.Push(nullptr, ErrorFromWire(parsed.value));
        return;
    default:
        LoseLocked(EPROTO);
        return;
    }
}

void CVirtualBusConnection::OnBulkInLocked(const std::uint8_t* frame, std::size_t size, int error)
{
    if (ReadTakesFrameLocked()) {
        CompleteReadLocked(frame, size, error);
        return;
    }
    // Kept in order for the next read; the caller never lets the ring
    // overflow (the socket is not read while it is full).
    WaitingFrame& entry = m_bulk[(m_bulkHead + m_bulkCount) % m_bulk.size()];
    entry.frame.assign(frame, frame + size);
    entry.error = error;
    ++m_bulkCount;
}

bool CVirtualBusConnection::TakeHangUp()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return std::exchange(m_hungUp, false);
}

// Runs on the I/O thread.
void CVirtualBusConnection::OnWritable()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_writeQueued || m_closed || m_lostError)
        return;
    if (SendParts(m_socket.Get(), m_writeFrame.data(), m_writeFrame.size(), nullptr, 0) >= 0) {
        m_writeQueued = false;
        FinishLocked(Operation::Write, 0, m_writeFrame.size() - 1);
        return;
    }
    if (errno != EAGAIN)
        LoseLocked(ENODEV);
}

}  // namespace Orbo::USB::Driver
