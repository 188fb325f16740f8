#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinUsbHandle.h"

#include "orbo/usb/driver/WinErrors.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Orbo::USB::Driver {

namespace {

// Packets of another size than InterruptPacketSize are not the
// instrument's: dropped, and the next one read, this many times per call.
constexpr int InterruptReadTries = 8;

// The byte count of the event handle that RegisterEvent and UnregisterEvent
// take: the handle zero-extended to 8 bytes for a 64-bit kernel, 4 bytes
// for a 32-bit one.
DWORD EventInputSize()
{
#ifdef _WIN64
    return 8;
#else
    BOOL wow64 = FALSE;
    return IsWow64Process(GetCurrentProcess(), &wow64) && wow64 ? 8 : 4;
#endif
}

// Errors after which the handle's connection is over.
bool Ends(int error)
{
    return error == ENODEV || error == ETIMEDOUT;
}

}  // namespace

CWinUsbHandle::CWinUsbHandle(HANDLE file, std::string path, Access access, Handle handle,
                             IWinDeviceControl& control, std::function<void()> wakeIoThread)
    : m_file(file), m_path(std::move(path)), m_access(access), m_handle(handle), m_control(control),
      m_wakeIoThread(std::move(wakeIoThread))
{
    m_readRequest.owner = this;
    m_readRequest.operation = Operation::Read;
    m_writeRequest.owner = this;
    m_writeRequest.operation = Operation::Write;
    if (m_access != Access::Data)
        return;
    m_controlEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_readData.resize(MaxTransferSize);
    m_writeData.resize(MaxTransferSize);
}

CWinUsbHandle::~CWinUsbHandle()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    if (m_event)
        CloseHandle(m_event);
    if (m_controlEvent)
        CloseHandle(m_controlEvent);
}

bool CWinUsbHandle::Usable() const
{
    return m_access != Access::Data || m_controlEvent != nullptr;
}

int CWinUsbHandle::UsableLocked(bool needData) const
{
    if (m_closed)
        return EBADF;
    if (needData && m_access != Access::Data)
        return EBADF;
    return 0;
}

// --- Control codes ---

WinDevice CWinUsbHandle::BeginControlLocked()
{
    ++m_controlsBusy;
    return WinDevice{m_file, m_controlEvent};
}

int CWinUsbHandle::EndControl(std::unique_lock<std::mutex>& lock)
{
    lock.lock();
    --m_controlsBusy;
    if (!m_closed)
        return 0;
    // Close left the file open for this call.
    if (m_controlsBusy == 0 && m_file != INVALID_HANDLE_VALUE) {
        CloseFileLocked();
        m_wakeIoThread();
    }
    return EBADF;
}

int CWinUsbHandle::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                         std::size_t outputSize, std::size_t& returned)
{
    if (inputSize > MaxTransferSize || outputSize > MaxTransferSize || (inputSize && !input) ||
        (outputSize && !output))
        return EINVAL;
    std::lock_guard<std::mutex> serial(m_controlLock);
    std::unique_lock<std::mutex> lock(m_lock);
    if (int error = UsableLocked(false))
        return error;
    if (m_lostError)
        return m_lostError;
    const WinDevice device = BeginControlLocked();
    lock.unlock();

    std::uint32_t count = 0;
    const std::uint32_t result =
        m_control.Issue(device, code, inputSize ? input : nullptr, static_cast<std::uint32_t>(inputSize),
                        outputSize ? output : nullptr, static_cast<std::uint32_t>(outputSize), count);

    if (int error = EndControl(lock))
        return error;
    if (result != ERROR_SUCCESS) {
        const int error = ErrnoFromWin32(result);
        // The contract ends a handle whose device left a request unanswered.
        if (Ends(error))
            LoseLocked(error);
        return error;
    }
    returned = std::min<std::size_t>(count, outputSize);
    return 0;
}

// --- Bulk pipes ---

int CWinUsbHandle::Associate(CCompletionQueue& queue, std::uintptr_t key)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    m_queue = &queue;
    m_key = key;
    return 0;
}

void CWinUsbHandle::FinishLocked(Operation operation, int error, std::size_t bytes)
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

int CWinUsbHandle::IssueReadLocked()
{
    WinPipeRequest& request = m_readRequest;
    request.overlapped = OVERLAPPED{};
    // Always the whole frame's room: a frame never splits across reads.
    if (!ReadFile(m_file, m_readData.data(), static_cast<DWORD>(m_readData.size()), nullptr,
                  &request.overlapped)) {
        const DWORD error = GetLastError();
        // MORE_DATA is a warning: the request ended and its completion is
        // queued like any other.
        if (error != ERROR_IO_PENDING && error != ERROR_MORE_DATA)
            return ErrnoFromWin32(error);
    }
    // Also a read that ended at once comes back through the port.
    request.inFlight = true;
    request.stale = false;
    return 0;
}

int CWinUsbHandle::StartRead(void* buffer, std::size_t size)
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
    // A cancelled read that the kernel has not given back yet: the new one
    // is issued when it comes back.
    if (m_readRequest.inFlight)
        return 0;
    if (int error = IssueReadLocked()) {
        m_read = OpResult{};
        m_readBuffer = nullptr;
        if (error == ENODEV)
            LoseLocked(ENODEV);
        return error;
    }
    return 0;
}

int CWinUsbHandle::IssueWriteLocked()
{
    WinPipeRequest& request = m_writeRequest;
    request.overlapped = OVERLAPPED{};
    if (!WriteFile(m_file, m_writeData.data(), static_cast<DWORD>(m_writeSize), nullptr,
                   &request.overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return ErrnoFromWin32(error);
    }
    request.inFlight = true;
    request.stale = false;
    return 0;
}

int CWinUsbHandle::StartWrite(const void* data, std::size_t size)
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
    if (m_writeRequest.inFlight)
        return 0;  // issued when the kernel gives the cancelled one back
    if (int error = IssueWriteLocked()) {
        m_write = OpResult{};
        if (error == ENODEV)
            LoseLocked(ENODEV);
        return error;
    }
    return 0;
}

// Runs on the driver's I/O thread.
void CWinUsbHandle::OnCompleted(WinPipeRequest& request, DWORD win32Error, DWORD bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    const Operation operation = request.operation;
    const bool isRead = operation == Operation::Read;
    OpResult& op = isRead ? m_read : m_write;
    request.inFlight = false;
    int error = ErrnoFromWin32(win32Error);
    if (request.stale) {
        request.stale = false;
        if (error == ENODEV)
            LoseLocked(ENODEV);
        // An operation started while this one was on its way back.
        if (!m_closed && !m_lostError && op.state == OpState::Pending) {
            if (int issueError = isRead ? IssueReadLocked() : IssueWriteLocked())
                FinishLocked(operation, issueError, 0);
        }
        m_changed.notify_all();
        return;
    }
    if (m_closed || op.state != OpState::Pending)
        return;
    if (error == ECANCELED && m_lostError)
        error = m_lostError;
    // The count is the kernel's word: never past our own buffer.
    std::size_t count = 0;
    if (!error && isRead) {
        count = std::min<std::size_t>(bytes, m_readData.size());
        if (count > m_readSize) {
            error = EMSGSIZE;  // the frame does not fit the caller's buffer
            count = 0;
        } else if (count) {
            std::memcpy(m_readBuffer, m_readData.data(), count);
        }
    } else if (!error) {
        count = std::min<std::size_t>(bytes, m_writeSize);
    }
    FinishLocked(operation, error, count);
    if (error == ENODEV)
        LoseLocked(ENODEV);
}

int CWinUsbHandle::GetResult(Operation operation, std::chrono::milliseconds wait, std::size_t& bytes)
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

void CWinUsbHandle::CancelLocked(WinPipeRequest& request)
{
    if (!request.inFlight || request.stale)
        return;
    request.stale = true;
    // NOT_FOUND: it is on its way back already.
    if (m_file != INVALID_HANDLE_VALUE)
        CancelIoEx(m_file, &request.overlapped);
}

int CWinUsbHandle::Cancel(Operation operation)
{
    if (operation != Operation::Read && operation != Operation::Write)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    OpResult& op = operation == Operation::Read ? m_read : m_write;
    if (op.state != OpState::Pending)
        return 0;
    CancelLocked(operation == Operation::Read ? m_readRequest : m_writeRequest);
    FinishLocked(operation, ECANCELED, 0);
    return 0;
}

// --- Interrupt pipe ---

std::uint32_t CWinUsbHandle::IssueEvent(const WinDevice& device, std::uint32_t code, HANDLE event)
{
    const std::uint64_t value = reinterpret_cast<std::uintptr_t>(event);  // little-endian
    std::uint32_t returned = 0;
    return m_control.Issue(device, code, &value, EventInputSize(), nullptr, 0, returned);
}

int CWinUsbHandle::RegisterEvent(EventHandle event)
{
    if (!event)
        return EINVAL;
    std::lock_guard<std::mutex> serial(m_controlLock);
    std::unique_lock<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (m_lostError)
        return m_lostError;
    // A duplicate of our own: the caller may close its handle at any time.
    HANDLE duplicate = nullptr;
    if (!DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &duplicate, 0, FALSE,
                         DUPLICATE_SAME_ACCESS))
        return ErrnoFromWin32(GetLastError());
    HANDLE previous = m_event;
    const WinDevice device = BeginControlLocked();
    lock.unlock();

    if (previous)
        IssueEvent(device, ControlCode::UnregisterEvent, previous);  // replaced either way
    const std::uint32_t result = IssueEvent(device, ControlCode::RegisterEvent, duplicate);

    if (int closed = EndControl(lock)) {
        CloseHandle(duplicate);
        return closed;  // the earlier registration went with the file
    }
    // The earlier registration is over either way.
    if (m_event) {
        CloseHandle(m_event);
        m_event = nullptr;
        m_eventGiven = nullptr;
    }
    if (result != ERROR_SUCCESS) {
        CloseHandle(duplicate);
        const int error = ErrnoFromWin32(result);
        if (Ends(error))
            LoseLocked(error);
        return error;
    }
    m_event = duplicate;
    m_eventGiven = event;
    // Packets may wait already: a wake-up with nothing waiting costs the
    // reader one empty ReadInterruptPacket, a missed one would cost them all.
    SetEvent(duplicate);
    return 0;
}

int CWinUsbHandle::UnregisterEvent(EventHandle event)
{
    std::lock_guard<std::mutex> serial(m_controlLock);
    std::unique_lock<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (!m_event || event != m_eventGiven)
        return EINVAL;
    HANDLE registered = m_event;
    m_event = nullptr;
    m_eventGiven = nullptr;
    if (m_lostError) {
        CloseHandle(registered);  // the driver forgot it with the device
        return 0;
    }
    const WinDevice device = BeginControlLocked();
    lock.unlock();
    const std::uint32_t result = IssueEvent(device, ControlCode::UnregisterEvent, registered);
    const int closed = EndControl(lock);
    CloseHandle(registered);
    if (closed)
        return closed;
    const int error = ErrnoFromWin32(result);
    if (Ends(error))
        LoseLocked(error);
    return error == ENODEV ? 0 : error;
}

int CWinUsbHandle::ReadInterruptPacket(std::uint8_t* packet, std::size_t& count)
{
    if (!packet)
        return EINVAL;
    std::lock_guard<std::mutex> serial(m_controlLock);
    std::unique_lock<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (m_lostError) {
        count = 0;
        return m_lostError;
    }
    const WinDevice device = BeginControlLocked();
    lock.unlock();

    std::uint8_t received[InterruptPacketSize];
    std::uint32_t result = ERROR_SUCCESS;
    std::size_t got = 0;
    for (int attempt = 0; attempt < InterruptReadTries; ++attempt) {
        std::uint32_t returned = 0;
        result = m_control.Issue(device, ControlCode::ReadInterruptPacket, nullptr, 0, received,
                                 sizeof received, returned);
        if (result != ERROR_SUCCESS || returned == 0 || returned == InterruptPacketSize) {
            got = result == ERROR_SUCCESS ? returned : 0;
            break;
        }
    }

    if (int error = EndControl(lock))
        return error;
    if (result != ERROR_SUCCESS) {
        // An interrupt error in line, or the end of the connection.
        const int error = ErrnoFromWin32(result);
        if (Ends(error))
            LoseLocked(error);
        return error;
    }
    if (got == InterruptPacketSize)
        std::memcpy(packet, received, InterruptPacketSize);
    count = got;
    return 0;
}

// --- End of the handle ---

void CWinUsbHandle::LoseLocked(int error)
{
    if (m_lostError || m_closed)
        return;
    m_lostError = error;
    // A request still out may have reached the device before it went (the
    // frame that made an instrument reboot): its own completion says how it
    // ended, a cancelled one with this error. One not out yet ends now.
    for (Operation operation : {Operation::Read, Operation::Write}) {
        OpResult& op = operation == Operation::Read ? m_read : m_write;
        WinPipeRequest& request = operation == Operation::Read ? m_readRequest : m_writeRequest;
        if (op.state != OpState::Pending)
            continue;
        if (request.inFlight && !request.stale)
            CancelIoEx(m_file, &request.overlapped);
        else
            FinishLocked(operation, error, 0);
    }
    m_changed.notify_all();
}

void CWinUsbHandle::CloseFileLocked()
{
    // Cancels whatever the kernel still holds; those requests still come
    // back through the port, to the stale branch of OnCompleted.
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (m_event) {
        CloseHandle(m_event);
        m_event = nullptr;
        m_eventGiven = nullptr;
    }
}

void CWinUsbHandle::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed)
        return;
    m_closed = true;
    // Outstanding operations end silently: the caller closes knowingly.
    m_readBuffer = nullptr;
    m_queue = nullptr;
    for (WinPipeRequest* request : {&m_readRequest, &m_writeRequest}) {
        if (request->inFlight)
            request->stale = true;
    }
    // Also a control code of another thread: it then ends at once.
    CancelIoEx(m_file, nullptr);
    if (m_controlsBusy == 0)
        CloseFileLocked();
    m_changed.notify_all();
}

bool CWinUsbHandle::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed && m_file == INVALID_HANDLE_VALUE && m_controlsBusy == 0 &&
           !m_readRequest.inFlight && !m_writeRequest.inFlight;
}

}  // namespace Orbo::USB::Driver
