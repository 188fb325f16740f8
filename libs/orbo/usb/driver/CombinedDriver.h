#pragma once

// Several backends seen as one driver: the program finds real and virtual
// instruments at once. Each backend's device paths and handles are its
// own (a libusb path begins with "usb:", a virtual-bus path is a folder's
// absolute path; libusb handles count from LibusbFirstHandle), so a call
// goes to the backend that the path or handle names, and completions need
// no translation. One epoll descriptor covers every backend's change
// notices.

#include "orbo/platform/UniqueFd.h"
#include "orbo/usb/driver/IUsbDriver.h"

#include <cerrno>
#include <memory>
#include <vector>

namespace Orbo::USB::Driver {

class CCombinedDriver final : public IUsbDriver {
public:
    // `virtualBus` and `libusb` may each be null (left out), not both.
    CCombinedDriver(std::unique_ptr<IUsbDriver> virtualBus, std::unique_ptr<IUsbDriver> libusb);

    // Lists the devices of every backend, sorted by path. Fails only when
    // every backend fails (with the first one's error): a refused bus folder
    // must not hide the real instruments.
    int Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths) override;
    int ChangeNoticeFd() const override { return m_notices.Get(); }
    bool DrainChangeNotices() override;

    int Open(const std::string& path, Access access, Handle& handle) override;
    int Close(Handle handle) override;
    int Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize,
              void* output, std::size_t outputSize, std::size_t& returned) override;
    int Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key) override;
    int StartRead(Handle handle, void* buffer, std::size_t size) override;
    int StartWrite(Handle handle, const void* data, std::size_t size) override;
    int GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                  std::size_t& bytes) override;
    int Cancel(Handle handle, Operation operation) override;
    int RegisterEvent(Handle handle, int eventFd) override;
    int UnregisterEvent(Handle handle, int eventFd) override;
    int ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count) override;

private:
    // The backend of a handle; null when that backend is left out.
    IUsbDriver* ByHandle(Handle handle) const;
    // `call` on the backend of a handle; EBADF when it is left out.
    template <class Call>
    int OnBackend(Handle handle, Call call) const
    {
        IUsbDriver* backend = ByHandle(handle);
        return backend ? call(*backend) : EBADF;
    }

    std::unique_ptr<IUsbDriver> m_virtualBus;
    std::unique_ptr<IUsbDriver> m_libusb;
    // epoll over the backends' change descriptors. Declared last: it closes
    // before the backends close the descriptors in its set.
    CUniqueFd m_notices;
};

}  // namespace Orbo::USB::Driver
