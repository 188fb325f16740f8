#pragma once

// The virtual-bus backend of the USB driver layer: device interfaces are
// Unix-domain sockets in a bus folder, each open handle one connection.
// One I/O thread of the driver receives what devices send and finishes
// the reads and writes that could not end at once; it lives as long as
// the driver object.

#include "orbo/platform/UniqueFd.h"
#include "orbo/usb/driver/IUsbDriver.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace Orbo::USB::Driver {

class CVirtualBusConnection;

class CVirtualBusDriver final : public IUsbDriver {
public:
    // Uses `busFolder` as the bus, creating it (mode 0700) when missing.
    // A bus folder that is refused, or goes and comes back, is watched
    // from the folder above it: ChangeNoticeFd signals when it may be used
    // again.
    explicit CVirtualBusDriver(std::string busFolder);
    // Closes every handle still open and ends the I/O thread.
    ~CVirtualBusDriver() override;

    const std::string& BusFolder() const { return m_folder; }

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
    void WatchBusFolder();
    std::shared_ptr<CVirtualBusConnection> Find(Handle handle);
    void Wake();
    void IoThread();

    const std::string m_folder;
    // Both close after the destructor has ended the I/O thread, which polls
    // m_wake; m_notices first.
    CUniqueFd m_wake;     // eventfd that makes the I/O thread look again
    CUniqueFd m_notices;  // inotify descriptor watching the bus folder
    // Watches of m_notices; only the thread that drains the notices (and
    // the constructor) touches them.
    int m_folderWatch = -1;     // the bus folder, while it may be used
    int m_aboveWatch = -1;      // the nearest existing folder above it
    std::string m_awaitedName;  // the entry there on the way to the bus folder

    std::mutex m_lock;
    std::map<Handle, std::shared_ptr<CVirtualBusConnection>> m_handles;
    Handle m_nextHandle = 1;
    bool m_stopping = false;

    std::thread m_ioThread;
};

}  // namespace Orbo::USB::Driver
