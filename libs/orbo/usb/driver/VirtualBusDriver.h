#pragma once

// The virtual-bus backend of the USB driver layer: device interfaces are
// Unix-domain sockets in a bus folder, each open handle one connection.
// One I/O thread of the driver receives what devices send and finishes
// the reads and writes that could not end at once; it lives as long as
// the driver object.

#include "orbo/platform/UniqueFd.h"
#include "orbo/usb/driver/HandleDriver.h"

#include <map>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace Orbo::USB::Driver {

class CVirtualBusConnection;
extern template class CHandleDriver<CVirtualBusConnection>;  // in VirtualBusDriver.cpp

class CVirtualBusDriver final : public CHandleDriver<CVirtualBusConnection> {
public:
    // Uses `busFolder` as the bus, creating it (mode 0700) when missing.
    // A bus folder that is refused, or goes and comes back, is watched
    // from the folder above it: ChangeNoticeFd signals when it may be used
    // again.
    explicit CVirtualBusDriver(std::string busFolder);
    // Closes every handle still open and ends the I/O thread.
    ~CVirtualBusDriver() override;

    const std::string& BusFolder() const { return m_folder; }

    int ChangeNoticeFd() const override { return m_noticeSet.Get(); }
    bool DrainChangeNotices() override;

    int Open(const std::string& path, Access access, Handle& handle) override;
    int Close(Handle handle) override;

private:
    // A device socket by what it is on disk: the same name bound again is
    // another device.
    struct SocketFile {
        std::string path;
        dev_t device = 0;
        ino_t inode = 0;
    };

    int ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths) override;
    // The device of `connection` hung up: it has gone (its process may
    // have died and left its socket behind), and the hosts hear of it now.
    void OnHangUp(const CVirtualBusConnection& connection);
    bool GoneLocked(const std::string& path, const struct stat& info);
    void WatchBusFolder();
    void Wake();
    void IoThread();

    const std::string m_folder;
    // Both close after the destructor has ended the I/O thread, which polls
    // m_wake; m_notices first.
    CUniqueFd m_wake;     // eventfd that makes the I/O thread look again
    CUniqueFd m_notices;  // inotify descriptor watching the bus folder
    CUniqueFd m_hangUps;  // eventfd: a device hung up
    CUniqueFd m_noticeSet;  // epoll of both: ChangeNoticeFd
    // Watches of m_notices; only the thread that drains the notices (and
    // the constructor) touches them.
    int m_folderWatch = -1;     // the bus folder, while it may be used
    int m_aboveWatch = -1;      // the nearest existing folder above it
    std::string m_awaitedName;  // the entry there on the way to the bus folder

    // Under m_lock: the socket file of each open handle, and the devices
    // that hung up whose socket files are still there.
    std::map<Handle, SocketFile> m_openFiles;
    std::vector<SocketFile> m_gone;

    std::thread m_ioThread;
};

}  // namespace Orbo::USB::Driver
