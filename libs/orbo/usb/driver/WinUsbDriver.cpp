#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinUsbDriver.h"

#include "orbo/usb/driver/WinDeviceClasses.h"
#include "orbo/usb/driver/WinErrors.h"
#include "orbo/usb/driver/WinText.h"
#include "orbo/usb/driver/WinUsbHandle.h"

#include <algorithm>
#include <cerrno>

namespace Orbo::USB::Driver {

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
    : m_enumerate(std::move(enumerate)), m_control(std::move(control))
{
    m_port = CreateIoCompletionPort(INVALID_HANDLE_VALUE, nullptr, 0, 1);
    if (m_port)
        m_ioThread = std::thread([this] { IoThread(); });
}

CWinUsbDriver::~CWinUsbDriver()
{
    std::map<Handle, std::shared_ptr<CWinUsbHandle>> handles;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
        handles.swap(m_handles);
        for (auto& [handle, open] : handles) {
            open->Close();
            if (!open->IsIdle())
                m_closing.push_back(open);
        }
    }
    handles.clear();
    if (!m_port)
        return;
    WakeIoThread();
    bool allBack;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        allBack = m_closedChanged.wait_for(lock, CloseWaitLimit, [this] { return m_closing.empty(); });
    }
    PostQueuedCompletionStatus(m_port, 0, StopKey, nullptr);
    m_ioThread.join();
    if (!allBack) {
        // The kernel still holds requests of ours: it would write into
        // freed memory. Left as they are, and the port with them.
        for (auto& held : m_closing)
            new std::shared_ptr<CWinUsbHandle>(std::move(held));
        return;
    }
    CloseHandle(m_port);
}

// --- Discovery ---

int CWinUsbDriver::Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    const int wanted = static_cast<int>(interfaceClass);
    if (wanted < FirstInterfaceClass || wanted > LastInterfaceClass)
        return EINVAL;
    std::vector<std::string> found;
    if (int error = m_enumerate(interfaceClass, found))
        return error;
    std::sort(found.begin(), found.end());
    paths.swap(found);
    return 0;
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
        if (m_stopping)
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
    if (m_stopping) {
        CloseHandle(file);
        return EBADF;
    }
    const Handle opened = m_nextHandle;
    auto open = std::make_shared<CWinUsbHandle>(file, path, access, opened, *m_control,
                                                [this] { WakeIoThread(); });
    if (!open->Usable())
        return ENOMEM;  // the handle closes its file
    ++m_nextHandle;
    m_handles.emplace(opened, std::move(open));
    handle = opened;
    return 0;
}

int CWinUsbDriver::Close(Handle handle)
{
    std::shared_ptr<CWinUsbHandle> open;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_handles.find(handle);
        if (found == m_handles.end())
            return EBADF;
        open = std::move(found->second);
        m_handles.erase(found);
        open->Close();
        // Kept until the kernel gives back what it holds of it.
        if (!open->IsIdle())
            m_closing.push_back(open);
    }
    return 0;
}

std::shared_ptr<CWinUsbHandle> CWinUsbDriver::Find(Handle handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_handles.find(handle);
    return found == m_handles.end() ? nullptr : found->second;
}

int CWinUsbDriver::Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize,
                         void* output, std::size_t outputSize, std::size_t& returned)
{
    if (code == ControlCode::RegisterEvent || code == ControlCode::UnregisterEvent ||
        code == ControlCode::ReadInterruptPacket)
        return EINVAL;
    auto open = Find(handle);
    return open ? open->Ioctl(code, input, inputSize, output, outputSize, returned) : EBADF;
}

int CWinUsbDriver::Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key)
{
    auto open = Find(handle);
    return open ? open->Associate(queue, key) : EBADF;
}

int CWinUsbDriver::StartRead(Handle handle, void* buffer, std::size_t size)
{
    auto open = Find(handle);
    return open ? open->StartRead(buffer, size) : EBADF;
}

int CWinUsbDriver::StartWrite(Handle handle, const void* data, std::size_t size)
{
    auto open = Find(handle);
    return open ? open->StartWrite(data, size) : EBADF;
}

int CWinUsbDriver::GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                             std::size_t& bytes)
{
    auto open = Find(handle);
    return open ? open->GetResult(operation, wait, bytes) : EBADF;
}

int CWinUsbDriver::Cancel(Handle handle, Operation operation)
{
    auto open = Find(handle);
    return open ? open->Cancel(operation) : EBADF;
}

int CWinUsbDriver::RegisterEvent(Handle handle, EventHandle event)
{
    auto open = Find(handle);
    return open ? open->RegisterEvent(event) : EBADF;
}

int CWinUsbDriver::UnregisterEvent(Handle handle, EventHandle event)
{
    auto open = Find(handle);
    return open ? open->UnregisterEvent(event) : EBADF;
}

int CWinUsbDriver::ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count)
{
    auto open = Find(handle);
    return open ? open->ReadInterruptPacket(packet, count) : EBADF;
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
        for (auto it = m_closing.begin(); it != m_closing.end();) {
            if ((*it)->IsIdle()) {
                idle.push_back(std::move(*it));
                it = m_closing.erase(it);
            } else {
                ++it;
            }
        }
        if (!idle.empty())
            m_closedChanged.notify_all();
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
