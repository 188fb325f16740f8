#include "orbo/usb/driver/LibusbHandle.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Orbo::USB::Driver {

namespace {

// Interrupt packets kept; as many as the manager drains at one open.
constexpr std::size_t InterruptQueueLimit = 1024;
// A control request that the device leaves unanswered this long fails.
constexpr unsigned ControlLimitMs = 1000;

}  // namespace

int ErrnoFromLibusb(int libusbError)
{
    switch (libusbError) {
    case LIBUSB_SUCCESS: return 0;
    case LIBUSB_ERROR_IO: return EIO;
    case LIBUSB_ERROR_INVALID_PARAM: return EINVAL;
    case LIBUSB_ERROR_ACCESS: return EACCES;
    case LIBUSB_ERROR_NO_DEVICE: return ENODEV;
    case LIBUSB_ERROR_NOT_FOUND: return ENOENT;
    case LIBUSB_ERROR_BUSY: return EBUSY;
    case LIBUSB_ERROR_TIMEOUT: return ETIMEDOUT;
    case LIBUSB_ERROR_OVERFLOW: return EMSGSIZE;
    case LIBUSB_ERROR_PIPE: return EPIPE;
    case LIBUSB_ERROR_INTERRUPTED: return EINTR;
    case LIBUSB_ERROR_NO_MEM: return ENOMEM;
    case LIBUSB_ERROR_NOT_SUPPORTED: return ENOTSUP;
    default: return EIO;
    }
}

int ErrnoFromTransferStatus(int status)
{
    switch (status) {
    case LIBUSB_TRANSFER_COMPLETED: return 0;
    case LIBUSB_TRANSFER_TIMED_OUT: return ETIMEDOUT;
    case LIBUSB_TRANSFER_CANCELLED: return ECANCELED;
    case LIBUSB_TRANSFER_STALL: return EPIPE;
    case LIBUSB_TRANSFER_NO_DEVICE: return ENODEV;
    case LIBUSB_TRANSFER_OVERFLOW: return EMSGSIZE;
    default: return EIO;
    }
}

CLibusbHandle::CLibusbHandle(libusb_device_handle* device, std::string path,
                             const LibusbInterface& pipes, Access access, Handle handle,
                             std::string driverTag, std::function<void()> wakeEventThread)
    : m_device(device), m_path(std::move(path)), m_pipes(pipes), m_access(access), m_handle(handle),
      m_driverTag(std::move(driverTag)), m_wakeEventThread(std::move(wakeEventThread)),
      m_interrupts(access == Access::Data ? InterruptQueueLimit : 0)
{
    if (m_access != Access::Data)
        return;
    m_readData.resize(MaxTransferSize);
    m_writeData.resize(MaxTransferSize);
    m_readPipe.transfer = libusb_alloc_transfer(0);
    m_writePipe.transfer = libusb_alloc_transfer(0);
    m_interruptPipe.transfer = libusb_alloc_transfer(0);
    std::lock_guard<std::mutex> lock(m_lock);
    SubmitInterruptLocked();
}

CLibusbHandle::~CLibusbHandle()
{
    for (Pipe* pipe : {&m_readPipe, &m_writePipe, &m_interruptPipe}) {
        if (pipe->transfer)
            libusb_free_transfer(pipe->transfer);
    }
}

int CLibusbHandle::UsableLocked(bool needData) const
{
    if (m_closed)
        return EBADF;
    if (needData && m_access != Access::Data)
        return EBADF;
    return 0;
}

// --- Control codes ---

int CLibusbHandle::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                         std::size_t outputSize, std::size_t& returned)
{
    if (inputSize > MaxTransferSize || outputSize > MaxTransferSize || (inputSize && !input) ||
        (outputSize && !output))
        return EINVAL;
    auto answer = [&](const std::uint8_t* bytes, std::size_t size) {
        const std::size_t count = std::min(size, outputSize);
        if (count)
            std::memcpy(output, bytes, count);
        returned = count;
        return 0;
    };

    std::unique_lock<std::mutex> lock(m_lock);
    if (int error = UsableLocked(false))
        return error;
    if (m_lostError)
        return m_lostError;
    switch (code) {
    case ControlCode::GetDriverTag:
        return answer(reinterpret_cast<const std::uint8_t*>(m_driverTag.data()), m_driverTag.size());
    case ControlCode::GetManufacturerStringIndex:
        return answer(&m_pipes.manufacturerIndex, 1);
    case ControlCode::GetProductStringIndex:
        return answer(&m_pipes.productIndex, 1);
    case ControlCode::GetThirdStringIndex:
        return answer(&m_pipes.serialIndex, 1);
    case ControlCode::GetInterfaceStringIndex:
        return answer(&m_pipes.interfaceIndex, 1);
    case ControlCode::GetInterfaceNumber: {
        const std::uint8_t number[2] = {m_pipes.number, 0};
        return answer(number, sizeof number);
    }
    case ControlCode::ControlTransfer:
        break;
    default:
        return EINVAL;
    }

    if (inputSize < SetupPacketSize)
        return EINVAL;
    const auto* setup = static_cast<const std::uint8_t*>(input);
    const std::uint8_t requestType = setup[0];
    const std::uint16_t value = static_cast<std::uint16_t>(setup[2] | setup[3] << 8);
    const std::uint16_t index = static_cast<std::uint16_t>(setup[4] | setup[5] << 8);
    const std::uint16_t length = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
    const bool deviceToHost = requestType & LIBUSB_ENDPOINT_IN;
    // An OUT request carries its data stage after the setup packet.
    if (!deviceToHost && inputSize < SetupPacketSize + length)
        return EINVAL;
    std::vector<std::uint8_t> stage(length);
    if (!deviceToHost && length)
        std::memcpy(stage.data(), setup + SetupPacketSize, length);

    // The libusb handle stays open while a control request is inside it:
    // Close leaves the closing to the event thread until this one is back.
    ++m_controlsBusy;
    lock.unlock();
    const int done = libusb_control_transfer(m_device, requestType, setup[1], value, index,
                                             stage.data(), length, ControlLimitMs);
    lock.lock();
    --m_controlsBusy;
    const bool closed = m_closed;
    int result = 0;
    if (done < 0) {
        result = ErrnoFromLibusb(done);
        // The contract ends a handle whose device left a request unanswered.
        if (!closed && (result == ENODEV || result == ETIMEDOUT))
            LoseLocked(result);
    } else if (closed) {
        result = EBADF;
    } else if (deviceToHost) {
        // libusb never reports more than the length asked; cut to the caller's room.
        answer(stage.data(), std::min<std::size_t>(static_cast<std::size_t>(done), length));
    } else {
        returned = 0;
    }
    if (closed && m_controlsBusy == 0) {
        lock.unlock();
        m_wakeEventThread();
    }
    return closed ? EBADF : result;
}

// --- Bulk pipes ---

int CLibusbHandle::Associate(CCompletionQueue& queue, std::uintptr_t key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    m_queue = &queue;
    m_key = key;
    return 0;
}

void CLibusbHandle::FinishLocked(Operation operation, int error, std::size_t bytes)
{
    OpResult& op = operation == Operation::Read ? m_read : m_write;
    op.state = OpState::Done;
    op.error = error;
    op.bytes = error ? 0 : bytes;
    if (operation == Operation::Read)
        m_readBuffer = nullptr;
    if (m_queue)
        m_queue->Post(Completion{m_key, m_handle, operation, op.bytes, error});
    m_changed.notify_all();
}

int CLibusbHandle::SubmitReadLocked()
{
    libusb_fill_bulk_transfer(m_readPipe.transfer, m_device, m_pipes.bulkIn, m_readData.data(),
                              static_cast<int>(std::min(m_readSize, MaxTransferSize)), &OnReadDone,
                              this, 0);
    if (int error = libusb_submit_transfer(m_readPipe.transfer))
        return ErrnoFromLibusb(error);
    m_readPipe.inFlight = true;
    m_readPipe.stale = false;
    return 0;
}

int CLibusbHandle::StartRead(void* buffer, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (!buffer && size)
        return EINVAL;
    if (m_read.state == OpState::Pending)
        return EALREADY;
    if (m_lostError)
        return m_lostError;
    m_read = OpResult{OpState::Pending, 0, 0};
    m_readBuffer = static_cast<std::uint8_t*>(buffer);
    m_readSize = size;
    // A cancelled transfer that libusb has not given back yet: the new read
    // goes out from its callback.
    if (m_readPipe.inFlight)
        return 0;
    if (int error = SubmitReadLocked()) {
        m_read = OpResult{};
        m_readBuffer = nullptr;
        if (error == ENODEV)
            LoseLocked(ENODEV);
        return error;
    }
    return 0;
}

int CLibusbHandle::SubmitWriteLocked()
{
    auto* transfer = m_writePipe.transfer;
    libusb_fill_bulk_transfer(transfer, m_device, m_pipes.bulkOut, m_writeData.data(),
                              static_cast<int>(m_writeSize), &OnWriteDone, this, 0);
    // A frame that fills its last packet would not end on the wire: a
    // zero-length packet ends it.
    const std::uint16_t packet = m_pipes.bulkOutPacketSize;
    transfer->flags = (m_writeSize > 0 && packet && m_writeSize % packet == 0) ? LIBUSB_TRANSFER_ADD_ZERO_PACKET : 0;
    if (int error = libusb_submit_transfer(transfer))
        return ErrnoFromLibusb(error);
    m_writePipe.inFlight = true;
    m_writePipe.stale = false;
    return 0;
}

int CLibusbHandle::StartWrite(const void* data, std::size_t size)
{
    if (size > MaxTransferSize || (!data && size))
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (m_write.state == OpState::Pending)
        return EALREADY;
    if (m_lostError)
        return m_lostError;
    m_write = OpResult{OpState::Pending, 0, 0};
    if (size)
        std::memcpy(m_writeData.data(), data, size);
    m_writeSize = size;
    if (m_writePipe.inFlight)
        return 0;  // goes out when libusb gives the cancelled one back
    if (int error = SubmitWriteLocked()) {
        m_write = OpResult{};
        if (error == ENODEV)
            LoseLocked(ENODEV);
        return error;
    }
    return 0;
}

// Runs on the driver's event thread.
void CLibusbHandle::OnReadDone(libusb_transfer* transfer)
{
    auto* self = static_cast<CLibusbHandle*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(self->m_lock);
    Pipe& pipe = self->m_readPipe;
    pipe.inFlight = false;
    int error = ErrnoFromTransferStatus(transfer->status);
    if (pipe.stale) {
        pipe.stale = false;
        if (error == ENODEV)
            self->LoseLocked(ENODEV);
        // A read started while this one was on its way back.
        if (!self->m_closed && !self->m_lostError && self->m_read.state == OpState::Pending) {
            if (int submitError = self->SubmitReadLocked())
                self->FinishLocked(Operation::Read, submitError, 0);
        }
        self->m_changed.notify_all();
        return;
    }
    if (self->m_read.state != OpState::Pending)
        return;
    if (error == ECANCELED && self->m_lostError)
        error = self->m_lostError;
    // libusb never reports more than the transfer's length, which is at most
    // the caller's size.
    const std::size_t bytes = error ? 0 : static_cast<std::size_t>(std::max(transfer->actual_length, 0));
    if (bytes)
        std::memcpy(self->m_readBuffer, self->m_readData.data(), std::min(bytes, self->m_readSize));
    self->FinishLocked(Operation::Read, error, std::min(bytes, self->m_readSize));
    if (error == ENODEV)
        self->LoseLocked(ENODEV);
}

// Runs on the driver's event thread.
void CLibusbHandle::OnWriteDone(libusb_transfer* transfer)
{
    auto* self = static_cast<CLibusbHandle*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(self->m_lock);
    Pipe& pipe = self->m_writePipe;
    pipe.inFlight = false;
    int error = ErrnoFromTransferStatus(transfer->status);
    if (pipe.stale) {
        pipe.stale = false;
        if (error == ENODEV)
            self->LoseLocked(ENODEV);
        if (!self->m_closed && !self->m_lostError && self->m_write.state == OpState::Pending) {
            if (int submitError = self->SubmitWriteLocked())
                self->FinishLocked(Operation::Write, submitError, 0);
        }
        self->m_changed.notify_all();
        return;
    }
    if (self->m_write.state != OpState::Pending)
        return;
    if (error == ECANCELED && self->m_lostError)
        error = self->m_lostError;
    self->FinishLocked(Operation::Write, error, error ? 0 : static_cast<std::size_t>(transfer->actual_length));
    if (error == ENODEV)
        self->LoseLocked(ENODEV);
}

int CLibusbHandle::GetResult(Operation operation, std::chrono::milliseconds wait, std::size_t& bytes)
{
    if (operation != Operation::Read && operation != Operation::Write)
        return EINVAL;
    std::unique_lock<std::mutex> lock(m_lock);
    const OpResult& op = operation == Operation::Read ? m_read : m_write;
    if (int error = UsableLocked(true))
        return error;
    if (op.state == OpState::Idle)
        return EINVAL;
    if (wait.count() > 0)
        m_changed.wait_for(lock, wait, [&] { return op.state != OpState::Pending || m_closed; });
    if (m_closed)
        return EBADF;
    if (op.state == OpState::Pending)
        return EINPROGRESS;
    if (!op.error)
        bytes = op.bytes;
    return op.error;
}

void CLibusbHandle::CancelLocked(Pipe& pipe)
{
    if (!pipe.inFlight || pipe.stale)
        return;
    pipe.stale = true;
    libusb_cancel_transfer(pipe.transfer);  // NOT_FOUND: it is on its way back already
}

int CLibusbHandle::Cancel(Operation operation)
{
    if (operation != Operation::Read && operation != Operation::Write)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    OpResult& op = operation == Operation::Read ? m_read : m_write;
    if (op.state != OpState::Pending)
        return 0;
    CancelLocked(operation == Operation::Read ? m_readPipe : m_writePipe);
    FinishLocked(operation, ECANCELED, 0);
    return 0;
}

// --- Interrupt pipe ---

void CLibusbHandle::SubmitInterruptLocked()
{
    if (m_closed || m_lostError || m_interruptStopped || m_interruptPipe.inFlight ||
        m_interrupts.Full())
        return;
    libusb_fill_interrupt_transfer(m_interruptPipe.transfer, m_device, m_pipes.interruptIn,
                                   m_interruptData.data(), static_cast<int>(m_interruptData.size()),
                                   &OnInterruptDone, this, 0);
    const int error = libusb_submit_transfer(m_interruptPipe.transfer);
    if (error == 0) {
        m_interruptPipe.inFlight = true;
        m_interruptPipe.stale = false;
    } else if (error == LIBUSB_ERROR_NO_DEVICE) {
        LoseLocked(ENODEV);
    } else {
        m_interruptStopped = true;
        m_interrupts.Push(nullptr, ErrnoFromLibusb(error));
    }
}

// Runs on the driver's event thread.
void CLibusbHandle::OnInterruptDone(libusb_transfer* transfer)
{
    auto* self = static_cast<CLibusbHandle*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(self->m_lock);
    Pipe& pipe = self->m_interruptPipe;
    pipe.inFlight = false;
    const int error = ErrnoFromTransferStatus(transfer->status);
    const bool stale = pipe.stale;
    pipe.stale = false;
    self->m_changed.notify_all();
    if (error == ENODEV) {
        self->LoseLocked(ENODEV);
        return;
    }
    if (stale || self->m_closed)
        return;
    if (error) {
        // Queued for ReadInterruptPacket; the pipe is not read again, so a
        // pipe that keeps failing cannot keep this thread busy.
        self->m_interruptStopped = true;
        self->m_interrupts.Push(nullptr, error);
        return;
    }
    // Packets of another size are not the instrument's: dropped.
    if (transfer->actual_length == static_cast<int>(InterruptPacketSize))
        self->m_interrupts.Push(self->m_interruptData.data(), 0);
    self->SubmitInterruptLocked();
}

int CLibusbHandle::RegisterEvent(int eventFd)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    return m_interrupts.Register(eventFd);
}

int CLibusbHandle::UnregisterEvent(int eventFd)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    return m_interrupts.Unregister(eventFd);
}

int CLibusbHandle::ReadInterruptPacket(std::uint8_t* packet, std::size_t& count)
{
    if (!packet)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    int error = 0;
    if (!m_interrupts.Pop(packet, count, error))
        return m_lostError;
    SubmitInterruptLocked();  // the ring had been full: read the pipe again
    return error;
}

// --- End of the handle ---

void CLibusbHandle::LoseLocked(int error)
{
    if (m_lostError || m_closed)
        return;
    m_lostError = error;
    // A transfer still out may have reached the device before it went (the
    // frame that made an instrument reboot): its own completion says how it
    // ended, a cancelled one with this error. One not out yet ends now.
    for (Operation operation : {Operation::Read, Operation::Write}) {
        OpResult& op = operation == Operation::Read ? m_read : m_write;
        Pipe& pipe = operation == Operation::Read ? m_readPipe : m_writePipe;
        if (op.state != OpState::Pending)
            continue;
        if (pipe.inFlight && !pipe.stale)
            libusb_cancel_transfer(pipe.transfer);  // NOT_FOUND: it is on its way back already
        else
            FinishLocked(operation, error, 0);
    }
    CancelLocked(m_interruptPipe);
    m_changed.notify_all();
}

void CLibusbHandle::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed)
        return;
    m_closed = true;
    // Outstanding operations end silently: the caller closes knowingly.
    m_readBuffer = nullptr;
    m_queue = nullptr;
    for (Pipe* pipe : {&m_readPipe, &m_writePipe, &m_interruptPipe})
        CancelLocked(*pipe);
    m_interrupts.CloseEvent();
    m_changed.notify_all();
}

bool CLibusbHandle::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed && m_controlsBusy == 0 && !m_readPipe.inFlight && !m_writePipe.inFlight &&
           !m_interruptPipe.inFlight;
}

void CLibusbHandle::Finalize()
{
    // A second caller returns only once the first has closed the device.
    std::lock_guard<std::mutex> finalizing(m_finalizeLock);
    libusb_device_handle* device;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        device = m_device;
        m_device = nullptr;
    }
    if (!device)
        return;
    libusb_release_interface(device, m_pipes.number);
    libusb_close(device);
}

}  // namespace Orbo::USB::Driver
