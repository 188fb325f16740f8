/*
 * Presents up to two driver backends as a single one by routing each call to one of them or
 * merging the answers of both. Opening picks the backend from the path's prefix, and the handle it
 * returns then decides by its number where every later call on it goes. Enumeration and change
 * notices instead visit both backends and skip one that is null. Nothing is locked or cached here:
 * the backend pointers and the epoll set are fixed in the constructor.
 */
#include "orbo/usb/driver/CombinedDriver.h"

#include "orbo/usb/driver/LibusbDriver.h"

#include <algorithm>
#include <cerrno>
#include <sys/epoll.h>

namespace Orbo::USB::Driver {

CCombinedDriver::CCombinedDriver(std::unique_ptr<IUsbDriver> virtualBus, std::unique_ptr<IUsbDriver> libusb)
    : m_virtualBus(std::move(virtualBus)), m_libusb(std::move(libusb)),
      m_notices(epoll_create1(EPOLL_CLOEXEC))
{
    for (IUsbDriver* backend : {m_virtualBus.get(), m_libusb.get()}) {
        // Without an epoll descriptor the loop adds nothing, yet opening, listing and transfers
        // still work.
        if (!backend || backend->ChangeNoticeFd() < 0 || !m_notices.IsValid())
            continue;
        epoll_event wanted{};
        // EPOLLIN without EPOLLET is level-triggered: the set stays readable until the backend's
        // own descriptor has been drained.
        wanted.events = EPOLLIN;
        wanted.data.fd = backend->ChangeNoticeFd();
        epoll_ctl(m_notices.Get(), EPOLL_CTL_ADD, backend->ChangeNoticeFd(), &wanted);
    }
}

IUsbDriver* CCombinedDriver::ByHandle(Handle handle) const
{
    // Only the number decides, so virtual-bus handles must stay below LibusbFirstHandle.
    return handle >= LibusbFirstHandle ? m_libusb.get() : m_virtualBus.get();
}

int CCombinedDriver::Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    std::vector<std::string> all;
    int firstError = 0;
    bool anyListed = false;
    for (IUsbDriver* backend : {m_virtualBus.get(), m_libusb.get()}) {
        if (!backend)
            continue;
        std::vector<std::string> found;
        if (const int error = backend->Enumerate(interfaceClass, found)) {
            // Keeps the earlier error: if the virtual bus fails with EPERM and libusb then with
            // EIO, EPERM is reported.
            firstError = firstError ? firstError : error;
            continue;
        }
        anyListed = true;
        all.insert(all.end(), found.begin(), found.end());
    }
    // A backend that succeeds with an empty list still counts as listed. EINVAL is left for the
    // case where there is no backend at all.
    if (!anyListed)
        return firstError ? firstError : EINVAL;
    // Each part arrives sorted, but the joined list needs its own sort.
    std::sort(all.begin(), all.end());
    paths.swap(all);
    return 0;
}

bool CCombinedDriver::DrainChangeNotices()
{
    // Each backend drains its own descriptor, which empties the epoll set.
    bool changed = false;
    // No early exit after the first change: a backend left undrained would keep the epoll
    // descriptor readable and wake the watcher again.
    for (IUsbDriver* backend : {m_virtualBus.get(), m_libusb.get()}) {
        if (backend && backend->DrainChangeNotices())
            changed = true;
    }
    return changed;
}

int CCombinedDriver::Open(const std::string& path, Access access, Handle& handle)
{
    // rfind with position 0 matches only at the start of the path. Any path without the prefix
    // goes to the virtual bus, which judges it.
    IUsbDriver* backend = path.rfind(LibusbPathPrefix, 0) == 0 ? m_libusb.get() : m_virtualBus.get();
    return backend ? backend->Open(path, access, handle) : EINVAL;
}

// The calls on a handle go to the backend that made it; EBADF when that
// backend is left out.
int CCombinedDriver::Close(Handle handle)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.Close(handle); });
}

int CCombinedDriver::Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize,
                           void* output, std::size_t outputSize, std::size_t& returned)
{
    // Capturing by reference is sound because OnBackend runs the lambda before it returns; the
    // backend writes `returned` directly.
    return OnBackend(handle, [&](IUsbDriver& backend) {
        return backend.Ioctl(handle, code, input, inputSize, output, outputSize, returned);
    });
}

int CCombinedDriver::Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.Associate(handle, queue, key); });
}

int CCombinedDriver::StartRead(Handle handle, void* buffer, std::size_t size)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.StartRead(handle, buffer, size); });
}

int CCombinedDriver::StartWrite(Handle handle, const void* data, std::size_t size)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.StartWrite(handle, data, size); });
}

int CCombinedDriver::GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                               std::size_t& bytes)
{
    return OnBackend(handle,
                     [&](IUsbDriver& backend) { return backend.GetResult(handle, operation, wait, bytes); });
}

int CCombinedDriver::Cancel(Handle handle, Operation operation)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.Cancel(handle, operation); });
}

int CCombinedDriver::RegisterEvent(Handle handle, int eventFd)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.RegisterEvent(handle, eventFd); });
}

int CCombinedDriver::UnregisterEvent(Handle handle, int eventFd)
{
    return OnBackend(handle, [&](IUsbDriver& backend) { return backend.UnregisterEvent(handle, eventFd); });
}

int CCombinedDriver::ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count)
{
    return OnBackend(handle,
                     [&](IUsbDriver& backend) { return backend.ReadInterruptPacket(handle, packet, count); });
}

}  // namespace Orbo::USB::Driver
