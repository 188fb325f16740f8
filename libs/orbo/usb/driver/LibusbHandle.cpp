/*
 * Serves one claimed USB interface through libusb: control requests block their caller, while bulk
 * and interrupt transfers run asynchronously. SubmitLocked and SubmitInterruptLocked hand a
 * transfer to libusb, whose callback on the event thread takes m_lock and records the outcome; a
 * good interrupt transfer is then submitted again. Closing has a fixed order: ReleaseOnCloseLocked
 * cancels the interrupt transfer, the callbacks bring back what is in flight, IsIdle turns true,
 * and only then may Finalize close the device and the destructor free the transfers.
 */
#include "orbo/usb/driver/LibusbHandle.h"

#include <libusb.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace Orbo::USB::Driver {

namespace {

// A control request that the device leaves unanswered this long fails.
constexpr unsigned ControlLimitMs = 1000;

}  // namespace

// Codes not listed become EIO. ENODEV and ETIMEDOUT must stay distinct from it, because after a
// control request these two end the handle.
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

// A cancelled transfer comes back as the error ECANCELED, so code that cancels on purpose needs
// its own mark to tell; the interrupt pipe uses stale for that.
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
    : CQueuedInterrupts(access, handle), m_device(device), m_path(std::move(path)), m_pipes(pipes),
      m_driverTag(std::move(driverTag)), m_wakeEventThread(std::move(wakeEventThread))
{
    if (m_access != Access::Data)
        return;
    m_readTransfer = libusb_alloc_transfer(0);
    m_writeTransfer = libusb_alloc_transfer(0);
    m_interruptPipe.transfer = libusb_alloc_transfer(0);
    // The event thread is separate from this one and may complete the transfer before the
    // constructor returns; the lock makes its callback wait until the state is recorded.
    std::lock_guard<std::mutex> lock(m_lock);
    SubmitInterruptLocked();
}

CLibusbHandle::~CLibusbHandle()
{
    // libusb must have given the transfers back by now, since one in flight may not be freed. They
    // are null on a handle without data access.
    for (libusb_transfer* transfer : {m_readTransfer, m_writeTransfer, m_interruptPipe.transfer}) {
        if (transfer)
            libusb_free_transfer(transfer);
    }
}

// --- Control codes ---

int CLibusbHandle::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                         std::size_t outputSize, std::size_t& returned)
{
    // Cuts the answer to the caller's room and still succeeds: 20 bytes into room for 8 copy 8 and
    // report 8. With nothing to copy, output is not touched.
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
    // Once the device is lost, even the codes answered from stored values fail, with the error
    // that ended the handle.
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
        // The answer has two bytes, low byte first: interface 1 gives 1, 0.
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
    // The setup packet's 16-bit fields are little-endian: bytes 0x40, 0x01 in the length field
    // make 0x0140, or 320.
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
    // The request may wait up to ControlLimitMs, and its completion may depend on the event
    // thread, whose callbacks need this lock. Holding it here could block both.
    lock.unlock();
    const int done = libusb_control_transfer(m_device, requestType, setup[1], value, index,
                                             stage.data(), length, ControlLimitMs);
    lock.lock();
    --m_controlsBusy;
    // Close may have run while the lock was free, so the state is read again. If it did, the
    // caller gets EBADF whatever the request brought, and no data is copied out.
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
    // Only the last request to come back wakes the event thread, since IsIdle stays false while
    // another is inside libusb. IsIdle takes this lock as well, so it is released first.
    if (closed && m_controlsBusy == 0) {
        lock.unlock();
        m_wakeEventThread();
    }
    return closed ? EBADF : result;
}

// --- Bulk pipes ---

int CLibusbHandle::SubmitLocked(Operation operation)
{
    libusb_transfer* transfer;
    if (operation == Operation::Read) {
        transfer = m_readTransfer;
        // The timeout of 0 means no limit: a bulk transfer stays with libusb until it completes,
        // fails or is cancelled. The size is capped before it is narrowed to int.
        libusb_fill_bulk_transfer(transfer, m_device, m_pipes.bulkIn, ReadData(),
                                  static_cast<int>(std::min(ReadSizeLocked(), MaxTransferSize)),
                                  &OnReadDone, this, 0);
    } else {
        transfer = m_writeTransfer;
        const std::size_t size = WriteSizeLocked();
        libusb_fill_bulk_transfer(transfer, m_device, m_pipes.bulkOut, WriteData(), static_cast<int>(size),
                                  &OnWriteDone, this, 0);
        // A frame that fills its last packet would not end on the wire: a
        // zero-length packet ends it.
        const std::uint16_t packet = m_pipes.bulkOutPacketSize;
        // With 512-byte packets, 1024 bytes leave remainder 0 and get the extra packet; 1000 bytes
        // leave 488, a short packet that ends the frame itself. The flags are set at every submit
        // because the transfer is reused and filling it does not reset them.
        transfer->flags = (size > 0 && packet && size % packet == 0) ? LIBUSB_TRANSFER_ADD_ZERO_PACKET : 0;
    }
    if (int error = libusb_submit_transfer(transfer))
        return ErrnoFromLibusb(error);
    return 0;
}

void CLibusbHandle::CancelSubmittedLocked(Operation operation)
{
    // NOT_FOUND: it is on its way back already.
    libusb_cancel_transfer(operation == Operation::Read ? m_readTransfer : m_writeTransfer);
}

// Runs on the driver's event thread.
void CLibusbHandle::OnReadDone(libusb_transfer* transfer)
{
    static_cast<CLibusbHandle*>(transfer->user_data)->OnBulkDone(Operation::Read, *transfer);
}

// Runs on the driver's event thread.
void CLibusbHandle::OnWriteDone(libusb_transfer* transfer)
{
    static_cast<CLibusbHandle*>(transfer->user_data)->OnBulkDone(Operation::Write, *transfer);
}

void CLibusbHandle::OnBulkDone(Operation operation, const libusb_transfer& transfer)
{
    // The byte count is passed on even with an error, as a cancelled or failed transfer may have
    // moved part of its data.
    std::lock_guard<std::mutex> lock(m_lock);
    // libusb never reports more than the transfer's length.
    TransferDoneLocked(operation, ErrnoFromTransferStatus(transfer.status),
                       static_cast<std::size_t>(std::max(transfer.actual_length, 0)));
}

// --- Interrupt pipe ---

void CLibusbHandle::SubmitInterruptLocked()
{
    // One transfer and one buffer serve the pipe, so a second submit must not happen while the
    // first is in flight. With a full queue nothing is submitted, and reading resumes only when
    // this is called again after a Pop.
    if (m_closed || m_lostError || m_interruptStopped || m_interruptPipe.inFlight ||
        m_interrupts.Full())
        return;
    libusb_fill_interrupt_transfer(m_interruptPipe.transfer, m_device, m_pipes.interruptIn,
                                   m_interruptData.data(), static_cast<int>(m_interruptData.size()),
                                   &OnInterruptDone, this, 0);
    // The callback cannot overtake the lines below: it waits for m_lock, so inFlight is set before
    // OnInterruptDone clears it.
    const int error = libusb_submit_transfer(m_interruptPipe.transfer);
    if (error == 0) {
        m_interruptPipe.inFlight = true;
        m_interruptPipe.stale = false;
    } else if (error == LIBUSB_ERROR_NO_DEVICE) {
        LoseLocked(ENODEV);
    } else {
        // The queue was checked for room above, so the error finds a slot and the reader learns
        // why packets stop.
        m_interruptStopped = true;
        m_interrupts.Push(nullptr, ErrnoFromLibusb(error));
    }
}

// Runs on the driver's event thread.
void CLibusbHandle::OnInterruptDone(libusb_transfer* transfer)
{
    auto* self = static_cast<CLibusbHandle*>(transfer->user_data);
    std::lock_guard<std::mutex> lock(self->m_lock);
    InterruptPipe& pipe = self->m_interruptPipe;
    pipe.inFlight = false;
    const int error = ErrnoFromTransferStatus(transfer->status);
    // Taken before the reset, so that the mark belongs to this completion and not to the next
    // submit.
    const bool stale = pipe.stale;
    pipe.stale = false;
    self->m_changed.notify_all();
    // Tested before stale, so a vanished device is noticed even when the transfer had been
    // cancelled.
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
    // Submitted again only after Push has copied the packet, because the next transfer writes into
    // the same m_interruptData.
    self->SubmitInterruptLocked();
}

void CLibusbHandle::CancelInterruptLocked()
{
    if (!m_interruptPipe.inFlight || m_interruptPipe.stale)
        return;
    // inFlight stays true until the callback has run, which keeps IsIdle false while libusb can
    // still write to the buffer. The mark makes a second cancel do nothing and the late result be
    // dropped.
    m_interruptPipe.stale = true;
    libusb_cancel_transfer(m_interruptPipe.transfer);  // NOT_FOUND: it is on its way back already
}

// --- End of the handle ---

void CLibusbHandle::ReleaseOnLossLocked()
{
    CancelInterruptLocked();
}

void CLibusbHandle::ReleaseOnCloseLocked()
{
    CancelInterruptLocked();
    // Unlike a loss, a close also ends the event registration, without waiting for the cancelled
    // transfer.
    m_interrupts.CloseEvent();
}

bool CLibusbHandle::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Each part stands for something libusb may still use: the device inside a control request,
    // the bulk transfers, the interrupt transfer. It can turn true only after the close.
    return m_closed && m_controlsBusy == 0 && TransfersBackLocked() && !m_interruptPipe.inFlight;
}

void CLibusbHandle::Finalize()
{
    // A second caller returns only once the first has closed the device.
    std::lock_guard<std::mutex> finalizing(m_finalizeLock);
    libusb_device_handle* device;
    {
        // Taking the pointer out under the lock lets a later call find null and return, so the
        // device is closed once. Call this only when IsIdle holds, as transfers in flight still
        // need the device.
        std::lock_guard<std::mutex> lock(m_lock);
        device = m_device;
        m_device = nullptr;
    }
    if (!device)
        return;
    // The interface is given back before the close, while the libusb handle is still valid.
    libusb_release_interface(device, m_pipes.number);
    libusb_close(device);
}

}  // namespace Orbo::USB::Driver
