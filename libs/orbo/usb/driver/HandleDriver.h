#pragma once

// What every backend does the same way as an IUsbDriver: the table of its
// open handles by number, and every call on a handle looked up there and
// forwarded to the handle's object (THandle: CVirtualBusConnection,
// CLibusbHandle, CWinUsbHandle), with the argument checks that IUsbDriver
// asks of all of them. Also the frame of Enumerate. A backend derives from
// CHandleDriver<its handle type> and supplies what is its own: the listing
// of present devices, the change notices, Open and Close.
//
// m_lock guards the table and whatever the backend keeps beside it; the
// handles' own locks come after it. A call runs outside m_lock on a
// reference of its own to the handle, so a Close meanwhile never frees the
// object under it: the handle then answers EBADF itself.

#include "orbo/usb/driver/IUsbDriver.h"

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Orbo::USB::Driver {

template <class THandle>
class CHandleDriver : public IUsbDriver {
public:
    // The class checked, the backend's list sorted by path.
    int Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths) final;

    int Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned) final;
    int Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key) final;
    int StartRead(Handle handle, void* buffer, std::size_t size) final;
    int StartWrite(Handle handle, const void* data, std::size_t size) final;
    int GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                  std::size_t& bytes) final;
    int Cancel(Handle handle, Operation operation) final;
    int RegisterEvent(Handle handle, EventHandle event) final;
    int UnregisterEvent(Handle handle, EventHandle event) final;
    int ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count) final;

protected:
    using Table = std::map<Handle, std::shared_ptr<THandle>>;

    // Handles count up from `firstHandle` and are never reused.
    explicit CHandleDriver(Handle firstHandle) : m_nextHandle(firstHandle) {}

    // The device paths of the present interfaces of one class, in any
    // order: 0 or an errno (then Enumerate leaves its list untouched).
    virtual int ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths) = 0;

    // --- Under m_lock ---

    // The number for the next handle to open; AddLocked moves on past it.
    Handle NextHandleLocked() const { return m_nextHandle; }
    // Lists `open`, made with NextHandleLocked() as its number.
    void AddLocked(std::shared_ptr<THandle> open)
    {
        const Handle number = m_nextHandle++;
        m_handles.emplace(number, std::move(open));
    }
    // Takes a handle out of the table; null when it is not there.
    std::shared_ptr<THandle> TakeLocked(Handle handle)
    {
        auto found = m_handles.find(handle);
        if (found == m_handles.end())
            return nullptr;
        std::shared_ptr<THandle> open = std::move(found->second);
        m_handles.erase(found);
        return open;
    }
    // Takes a handle out of the table and ends it (THandle::Close): the
    // first step of every backend's Close. Null when it was not open.
    std::shared_ptr<THandle> TakeClosedLocked(Handle handle)
    {
        std::shared_ptr<THandle> open = TakeLocked(handle);
        if (open)
            open->Close();
        return open;
    }
    // From now on nothing opens (StoppingLocked); returns the open handles,
    // taken out of the table.
    Table StopLocked()
    {
        m_stopping = true;
        Table open;
        open.swap(m_handles);
        return open;
    }
    bool StoppingLocked() const { return m_stopping; }
    const Table& HandlesLocked() const { return m_handles; }

    std::mutex m_lock;

private:
    // `call` on the handle's object, outside m_lock; EBADF for a handle
    // that is not open.
    template <class Call>
    int OnHandle(Handle handle, Call call);

    Table m_handles;
    Handle m_nextHandle;
    bool m_stopping = false;
};

// The calls on a handle need its type complete. Each backend instantiates
// them once, in its driver's source file, next to its handle's header
// (`template class CHandleDriver<...>;`), and its driver's header declares
// that (`extern template class ...`), so that the users of a driver need
// not see the handle's type (nor, on Windows, <windows.h>).

template <class THandle>
template <class Call>
int CHandleDriver<THandle>::OnHandle(Handle handle, Call call)
{
    std::shared_ptr<THandle> open;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        auto found = m_handles.find(handle);
        if (found != m_handles.end())
            open = found->second;
    }
    return open ? call(*open) : EBADF;
}

template <class THandle>
int CHandleDriver<THandle>::Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    const int wanted = static_cast<int>(interfaceClass);
    if (wanted < FirstInterfaceClass || wanted > LastInterfaceClass)
        return EINVAL;
    std::vector<std::string> found;
    if (int error = ListDevices(interfaceClass, found))
        return error;
    std::sort(found.begin(), found.end());
    paths.swap(found);
    return 0;
}

template <class THandle>
int CHandleDriver<THandle>::Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize,
                                  void* output, std::size_t outputSize, std::size_t& returned)
{
    // These have operations of their own here.
    if (code == ControlCode::RegisterEvent || code == ControlCode::UnregisterEvent ||
        code == ControlCode::ReadInterruptPacket)
        return EINVAL;
    return OnHandle(handle, [&](THandle& open) {
        if (inputSize > MaxTransferSize || outputSize > MaxTransferSize || (inputSize && !input) ||
            (outputSize && !output))
            return EINVAL;
        return open.Ioctl(code, input, inputSize, output, outputSize, returned);
    });
}

template <class THandle>
int CHandleDriver<THandle>::Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key)
{
    return OnHandle(handle, [&](THandle& open) { return open.Associate(queue, key); });
}

template <class THandle>
int CHandleDriver<THandle>::StartRead(Handle handle, void* buffer, std::size_t size)
{
    return OnHandle(handle, [&](THandle& open) { return open.StartRead(buffer, size); });
}

template <class THandle>
int CHandleDriver<THandle>::StartWrite(Handle handle, const void* data, std::size_t size)
{
    return OnHandle(handle, [&](THandle& open) { return open.StartWrite(data, size); });
}

template <class THandle>
int CHandleDriver<THandle>::GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                                      std::size_t& bytes)
{
    return OnHandle(handle, [&](THandle& open) { return open.GetResult(operation, wait, bytes); });
}

template <class THandle>
int CHandleDriver<THandle>::Cancel(Handle handle, Operation operation)
{
    return OnHandle(handle, [&](THandle& open) { return open.Cancel(operation); });
}

template <class THandle>
int CHandleDriver<THandle>::RegisterEvent(Handle handle, EventHandle event)
{
    return OnHandle(handle, [&](THandle& open) { return open.RegisterEvent(event); });
}

template <class THandle>
int CHandleDriver<THandle>::UnregisterEvent(Handle handle, EventHandle event)
{
    return OnHandle(handle, [&](THandle& open) { return open.UnregisterEvent(event); });
}

template <class THandle>
int CHandleDriver<THandle>::ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count)
{
    return OnHandle(handle, [&](THandle& open) {
        return packet ? open.ReadInterruptPacket(packet, count) : EINVAL;
    });
}

}  // namespace Orbo::USB::Driver
