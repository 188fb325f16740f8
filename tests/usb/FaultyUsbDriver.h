#pragma once

// The real virtual-bus driver with one failure injected where no device can
// cause it (the driver's own event registration). Everything else is
// passed through unchanged, and counted where a test needs to know that
// the manager has got that far.

#include <atomic>
#include <functional>
#include <memory>
#include <string>

#include "orbo/usb/driver/VirtualBusDriver.h"

namespace UsbTest {

class FaultyUsbDriver : public Orbo::USB::Driver::IUsbDriver {
public:
    using Handle = Orbo::USB::Driver::Handle;
    using Operation = Orbo::USB::Driver::Operation;

    explicit FaultyUsbDriver(const std::string& bus) : m_inner(bus) {}

    // errno to fail the call with; 0 passes it through.
    std::atomic<int> registerEventError{0};
    std::atomic<int> unregisterEventError{0};
    // Counts the handles that are open now.
    std::atomic<int> openHandles{0};
    // Device lists asked for (a scan's, or a suspend's): counted when the
    // last interface class is enumerated, so a scan that the GUI thread
    // has left is complete.
    std::atomic<int> deviceLists{0};
    // Drains that found device-change notices.
    std::atomic<int> noticesTaken{0};
    // Bulk reads started.
    std::atomic<int> readsStarted{0};
    // The data handle opened last.
    std::atomic<Handle> lastDataHandle{Orbo::USB::Driver::InvalidHandle};
    // Called before a handle is closed (on the GUI thread, as the manager
    // closes handles there).
    std::function<void(Handle)> beforeClose;

    int Enumerate(Orbo::USB::Driver::InterfaceClass c, std::vector<std::string>& paths) override
    {
        const int error = m_inner.Enumerate(c, paths);
        if (static_cast<int>(c) == Orbo::USB::Driver::LastInterfaceClass)
            ++deviceLists;
        return error;
    }
    int ChangeNoticeFd() const override { return m_inner.ChangeNoticeFd(); }
    bool DrainChangeNotices() override
    {
        const bool changed = m_inner.DrainChangeNotices();
        noticesTaken += changed;
        return changed;
    }
    int Open(const std::string& path, Orbo::USB::Driver::Access access, Handle& handle) override
    {
        const int error = m_inner.Open(path, access, handle);
        if (!error)
            ++openHandles;
        if (!error && access == Orbo::USB::Driver::Access::Data)
            lastDataHandle = handle;
        return error;
    }
    int Close(Handle handle) override
    {
        if (beforeClose)
            beforeClose(handle);
        const int error = m_inner.Close(handle);
        if (!error)
            --openHandles;
        return error;
    }
    int Ioctl(Handle handle, uint32_t code, const void* input, size_t inputSize, void* output,
              size_t outputSize, size_t& returned) override
    {
        return m_inner.Ioctl(handle, code, input, inputSize, output, outputSize, returned);
    }
    int Associate(Handle handle, Orbo::USB::Driver::CCompletionQueue& queue,
                  uintptr_t key) override
    {
        return m_inner.Associate(handle, queue, key);
    }
    int StartRead(Handle handle, void* buffer, size_t size) override
    {
        ++readsStarted;
        return m_inner.StartRead(handle, buffer, size);
    }
    int StartWrite(Handle handle, const void* data, size_t size) override
    {
        return m_inner.StartWrite(handle, data, size);
    }
    int GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                  size_t& bytes) override
    {
        return m_inner.GetResult(handle, operation, wait, bytes);
    }
    int Cancel(Handle handle, Operation operation) override
    {
        return m_inner.Cancel(handle, operation);
    }
    int RegisterEvent(Handle handle, int eventFd) override
    {
        if (const int error = registerEventError.load())
            return error;
        return m_inner.RegisterEvent(handle, eventFd);
    }
    int UnregisterEvent(Handle handle, int eventFd) override
    {
        if (const int error = unregisterEventError.load())
            return error;
        return m_inner.UnregisterEvent(handle, eventFd);
    }
    int ReadInterruptPacket(Handle handle, uint8_t* packet, size_t& count) override
    {
        return m_inner.ReadInterruptPacket(handle, packet, count);
    }

private:
    Orbo::USB::Driver::CVirtualBusDriver m_inner;
};

}  // namespace UsbTest
