#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinUsbDriver.h"

#include "orbo/usb/driver/WinDeviceClasses.h"
#include "orbo/usb/driver/WinErrors.h"
#include "orbo/usb/driver/WinText.h"
#include "orbo/usb/driver/WinUsbHandle.h"

#include <cerrno>

namespace Orbo::USB::Driver {

// The handle table's calls on a handle, here where the handle is known.
template class CHandleDriver<CWinUsbHandle>;

namespace {

// Completion keys of the port: a bulk request of a handle, a look at closed
// handles, the end of the I/O thread.
constexpr ULONG_PTR RequestKey = 1;
constexpr ULONG_PTR WakeKey = 2;
constexpr ULONG_PTR StopKey = 3;

// How long the destructor waits for the kernel to give back the requests
// of the handles it closes.
constexpr auto CloseWaitLimit = std::chrono::seconds(1);

bool IsDevicePath(const std::string& path)
{
    return path.size() > 4 && (path.rfind("\\\\?\\", 0) == 0 || path.rfind("\\\\.\\", 0) == 0);
}

}  // namespace

CWinUsbDriver::CWinUsbDriver() : CWinUsbDriver(EnumerateDeviceInterfaces, CreateWinDeviceControl()) {}

CWinUsbDriver::CWinUsbDriver(Enumerator enumerate, std::unique_ptr<IWinDeviceControl> control)
    : CHandleDriver(1), m_enumerate(std::move(enumerate)), m_control(std::move(control))
{
    m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (m_port)
        m_ioThread = std::thread([this] { IoThread(); });
}

CWinUsbDriver::~CWinUsbDriver()
{
    Table handles;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handles = StopLocked();
        for (auto& [handle, open] : handles) {
            open->Close();
            if (!open->IsIdle())
                m_closing.AddLocked(open);
        }
    }
    handles.clear();
    if (!m_port)
        return;
    WakeIoThread();
    bool allBack;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        allBack = m_closing.WaitAllGone(lock, CloseWaitLimit);
    }
    PostQueuedCompletionStatus(m_port, 0, StopKey, nullptr);
    m_ioThread.join();
    if (!allBack) {
        // The kernel still holds requests of ours: it would write into
        // freed memory. Left as they are, and the port with them.
        m_closing.Abandon();
        return;
    }
    CloseHandle(m_port);
}

// --- Discovery ---

int CWinUsbDriver::ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    return m_enumerate(interfaceClass, paths);
}

// --- Handles ---

int CWinUsbDriver::Open(const std::string& path, Access access, Handle& handle)
{
    if (access != Access::Query && access != Access::Data)
        return EINVAL;
    std::wstring widePath;
    if (!IsDevicePath(path) || !Utf8ToWide(path, widePath) || widePath.find(L'\0') != std::wstring::npos)
        return EINVAL;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (StoppingLocked())
            return EBADF;
    }
    if (!m_port)
        return ENOMEM;

    // No sharing: the kernel driver grants one handle at a time and refuses
    // the next open while one is held.
    const bool data = access == Access::Data;
    HANDLE file = CreateFileW(widePath.c_str(), data ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, 0,
                              nullptr, OPEN_EXISTING, data ? FILE_FLAG_OVERLAPPED : FILE_ATTRIBUTE_NORMAL,
                              nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ErrnoFromWin32(GetLastError());
    if (data && !CreateIoCompletionPort(file, m_port, RequestKey, 0)) {
        const DWORD error = GetLastError();
        CloseHandle(file);
        return ErrnoFromWin32(error);
    }

    std::lock_guard<std::mutex> lock(m_lock);
    if (StoppingLocked()) {
        CloseHandle(file);
        return EBADF;
    }
    const Handle opened = NextHandleLocked();
    auto open = std::make_shared<CWinUsbHandle>(file, path, access, opened, *m_control,
                                                [this] { WakeIoThread(); });
    if (!open->Usable())
        return ENOMEM;  // the handle closes its file
    AddLocked(std::move(open));
    handle = opened;
    return 0;
}

int CWinUsbDriver::Close(Handle handle)
{
    std::shared_ptr<CWinUsbHandle> open;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        open = TakeClosedLocked(handle);
        if (!open)
            return EBADF;
        // Kept until the kernel gives back what it holds of it.
        if (!open->IsIdle())
            m_closing.AddLocked(open);
    }
    return 0;
}

// --- I/O thread ---

void CWinUsbDriver::WakeIoThread()
{
    PostQueuedCompletionStatus(m_port, 0, WakeKey, nullptr);
}

void CWinUsbDriver::ReleaseIdle()
{
    std::vector<std::shared_ptr<CWinUsbHandle>> idle;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        idle = m_closing.TakeIdleLocked();
        if (!idle.empty())
            m_closing.NotifyGone();
    }
    // Destroyed here, outside the lock.
}

// Every bulk request of every data handle comes back here.
void CWinUsbDriver::IoThread()
{
    for (;;) {
        DWORD bytes = 0;
        ULONG_PTR key = 0;
        OVERLAPPED* overlapped = nullptr;
        const BOOL done = GetQueuedCompletionStatus(m_port, &bytes, &key, &overlapped, INFINITE);
        const DWORD error = done ? ERROR_SUCCESS : GetLastError();
        if (!overlapped) {
            if (!done || key == StopKey)
                break;  // the port itself failed, or the end
            ReleaseIdle();
            continue;
        }
        if (key != RequestKey)
            continue;
        auto* request = reinterpret_cast<WinPipeRequest*>(overlapped);
        // The handle lives while the kernel holds one of its requests: it is
        // in the driver's lists until this completion has been taken.
        std::shared_ptr<CWinUsbHandle> owner = request->owner->shared_from_this();
        owner->OnCompleted(*request, error, bytes);
        owner.reset();
        ReleaseIdle();
    }
}

}  // namespace Orbo::USB::Driver
