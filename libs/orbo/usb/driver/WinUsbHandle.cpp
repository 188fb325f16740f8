#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinUsbHandle.h"

#include "orbo/usb/driver/WinErrors.h"
#include "orbo/usb/driver/WinText.h"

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

}  // namespace

CWinUsbHandle::CWinUsbHandle(HANDLE file, std::string path, Access access, Handle handle,
                             IWinDeviceControl& control, std::function<void()> wakeIoThread)
    : CTransferHandle(access, handle), m_file(file), m_path(std::move(path)), m_control(control),
      m_wakeIoThread(std::move(wakeIoThread))
{
    m_readRequest.owner = this;
    m_readRequest.operation = Operation::Read;
    m_writeRequest.owner = this;
    m_writeRequest.operation = Operation::Write;
    if (m_access != Access::Data)
        return;
    m_controlEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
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

int CWinUsbHandle::ErrnoOfFailure(std::uint32_t win32Error) const
{
    if (win32Error != ERROR_GEN_FAILURE)
        return ErrnoFromWin32(win32Error);
    std::wstring path;
    if (!Utf8ToWide(m_path, path))
        return ErrnoFromWin32(win32Error);
    // No access asked: only whether something still answers to the path.
    HANDLE probe = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                               OPEN_EXISTING, 0, nullptr);
    if (probe != INVALID_HANDLE_VALUE) {
        CloseHandle(probe);
        return ErrnoFromWin32(win32Error);
    }
    const DWORD why = GetLastError();
    const bool gone = why == ERROR_FILE_NOT_FOUND || why == ERROR_PATH_NOT_FOUND ||
                      why == ERROR_DEVICE_NOT_CONNECTED || why == ERROR_DEV_NOT_EXIST;
    return gone ? ENODEV : ErrnoFromWin32(win32Error);
}

int CWinUsbHandle::ControlErrorLocked(std::uint32_t result)
{
    const int error = ErrnoOfFailure(result);
    // The contract ends a handle whose device is gone or left a request
    // unanswered.
    if (error == ENODEV || error == ETIMEDOUT)
        LoseLocked(error);
    return error;
}

int CWinUsbHandle::Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
                         std::size_t outputSize, std::size_t& returned)
{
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
    if (result != ERROR_SUCCESS)
        return ControlErrorLocked(result);
    returned = std::min<std::size_t>(count, outputSize);
    return 0;
}

// --- Bulk pipes ---

int CWinUsbHandle::SubmitLocked(Operation operation)
{
    const bool isRead = operation == Operation::Read;
    WinPipeRequest& request = isRead ? m_readRequest : m_writeRequest;
    request.overlapped = OVERLAPPED{};
    // A read always has the whole frame's room: a frame never splits across
    // reads.
    const BOOL started = isRead ? ReadFile(m_file, ReadData(), static_cast<DWORD>(MaxTransferSize),
                                           nullptr, &request.overlapped)
                                : WriteFile(m_file, WriteData(), static_cast<DWORD>(WriteSizeLocked()),
                                            nullptr, &request.overlapped);
    if (!started) {
        const DWORD error = GetLastError();
        // Also a request that ends at once comes back through the port; a
        // read's MORE_DATA is a warning: it ended, and its completion is
        // queued like any other.
        if (error != ERROR_IO_PENDING && !(isRead && error == ERROR_MORE_DATA))
            return ErrnoOfFailure(error);
    }
    return 0;
}

void CWinUsbHandle::CancelSubmittedLocked(Operation operation)
{
    WinPipeRequest& request = operation == Operation::Read ? m_readRequest : m_writeRequest;
    // NOT_FOUND: it is on its way back already.
    if (m_file != INVALID_HANDLE_VALUE)
        CancelIoEx(m_file, &request.overlapped);
}

// Runs on the driver's I/O thread.
void CWinUsbHandle::OnCompleted(WinPipeRequest& request, DWORD win32Error, DWORD bytes)
{
    std::lock_guard<std::mutex> lock(m_lock);
    TransferDoneLocked(request.operation, win32Error ? ErrnoOfFailure(win32Error) : 0, bytes);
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
        return ControlErrorLocked(result);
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
    const int error = ControlErrorLocked(result);
    return error == ENODEV ? 0 : error;
}

int CWinUsbHandle::ReadInterruptPacket(std::uint8_t* packet, std::size_t& count)
{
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
    if (result != ERROR_SUCCESS)
        return ControlErrorLocked(result);  // an interrupt error in line, or the end of the connection
    if (got == InterruptPacketSize)
        std::memcpy(packet, received, InterruptPacketSize);
    count = got;
    return 0;
}

// --- End of the handle ---

void CWinUsbHandle::CloseFileLocked()
{
    // Cancels whatever the kernel still holds; those requests still come
    // back through the port, and are dropped as stale.
    CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    if (m_event) {
        CloseHandle(m_event);
        m_event = nullptr;
        m_eventGiven = nullptr;
    }
}

void CWinUsbHandle::ReleaseOnCloseLocked()
{
    // Also a control code of another thread: it then ends at once.
    CancelIoEx(m_file, nullptr);
    if (m_controlsBusy == 0)
        CloseFileLocked();
}

bool CWinUsbHandle::IsIdle()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_closed && m_file == INVALID_HANDLE_VALUE && m_controlsBusy == 0 && TransfersBackLocked();
}

}  // namespace Orbo::USB::Driver
