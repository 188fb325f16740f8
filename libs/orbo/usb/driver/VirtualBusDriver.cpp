#include "orbo/usb/driver/VirtualBusDriver.h"

#include "orbo/usb/driver/VirtualBusConnection.h"
#include "orbo/usb/driver/VirtualBusDevicePacket.h"
#include "orbo/usb/driver/VirtualBusFolder.h"
#include "orbo/usb/driver/VirtualBusPacket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace Orbo::USB::Driver {

// The handle table's calls on a handle, here where the handle is known.
template class CHandleDriver<CVirtualBusConnection>;

using namespace VirtualBus;

namespace {

using Clock = std::chrono::steady_clock;

// Rounded up, so that a wait never ends before the deadline.
int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    return left.count() > 0 ? static_cast<int>((left.count() + 999) / 1000) : 0;
}

// The folder that holds `path` ("/" for a path right under the root).
std::string ParentFolder(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Whether a device socket is served: a socket left behind by a device that
// ended without unplugging refuses every connection. The device sees a
// connection that hangs up before asking for anything. Any other outcome
// (a full backlog, a socket we may not use) leaves the answer to Open.
bool Served(const std::string& path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return true;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const CUniqueFd probe(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!probe.IsValid())
        return true;
    const bool refused =
        connect(probe.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 &&
        errno == ECONNREFUSED;
    return !refused;
}

// Connects to a device socket and asks for a handle: OPEN, then OPENED
// within the reply limit. Returns 0 and the connected socket, or an errno.
int ConnectAndOpen(const std::string& path, Access access, CUniqueFd& connected)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return ENAMETOOLONG;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);

    const auto deadline = Clock::now() + std::chrono::milliseconds(ReplyLimitMs);
    CUniqueFd socketFd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!socketFd.IsValid())
        return errno;

    // A full backlog answers EAGAIN on a non-blocking socket: try again
    // until the device accepts or the limit is reached.
    while (connect(socketFd.Get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno != EAGAIN)
            return errno;
        if (MillisecondsLeft(deadline) == 0)
            return ETIMEDOUT;
        usleep(2000);
    }

    const std::uint8_t open[OpenSize] = {Open, static_cast<std::uint8_t>(access)};
    if (send(socketFd.Get(), open, sizeof open, MSG_NOSIGNAL) != static_cast<ssize_t>(sizeof open))
        return errno == EPIPE || errno == ECONNRESET ? ENODEV : errno;

    std::uint8_t reply[OpenedSize + 8];
    ssize_t size;
    for (;;) {
        pollfd readable{socketFd.Get(), POLLIN, 0};
        const int ready = poll(&readable, 1, MillisecondsLeft(deadline));
        if (ready < 0 && errno != EINTR)
            return errno;
        if (ready == 0)
            return ETIMEDOUT;
        size = recv(socketFd.Get(), reply, sizeof reply, MSG_DONTWAIT | MSG_TRUNC);
        if (size >= 0 || (errno != EAGAIN && errno != EINTR))
            break;
    }
    if (size < 0)
        return errno == ECONNRESET ? ENODEV : errno;
    if (size == 0)
        return ENODEV;  // hung up without an answer
    if (size > static_cast<ssize_t>(sizeof reply))
        return EPROTO;
    const DevicePacket opened =
        ParseDevicePacket(reply, static_cast<std::size_t>(size), Expecting::Opened);
    if (!opened.valid)
        return EPROTO;
    if (opened.value == OpenRefused)
        return EBUSY;
    if (opened.value != OpenGranted)
        return EPROTO;
    connected = std::move(socketFd);
    return 0;
}

}  // namespace

CVirtualBusDriver::CVirtualBusDriver(std::string busFolder)
    : CHandleDriver(1), m_folder(NormalizeBusFolder(std::move(busFolder))),
      m_wake(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_notices(inotify_init1(IN_CLOEXEC | IN_NONBLOCK)),
      m_hangUps(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_noticeSet(epoll_create1(EPOLL_CLOEXEC))
{
    for (const CUniqueFd* source : {&m_notices, &m_hangUps}) {
        epoll_event wanted{};
        wanted.events = EPOLLIN;
        wanted.data.fd = source->Get();
        if (source->IsValid() && m_noticeSet.IsValid())
            epoll_ctl(m_noticeSet.Get(), EPOLL_CTL_ADD, source->Get(), &wanted);
    }
    PrepareBusFolder(m_folder);
    WatchBusFolder();
    m_ioThread = std::thread([this] { IoThread(); });
}

CVirtualBusDriver::~CVirtualBusDriver()
{
    Table handles;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handles = StopLocked();
    }
    for (auto& [handle, connection] : handles)
        connection->Close();
    handles.clear();
    Wake();
    m_ioThread.join();
}

// --- Discovery ---

int CVirtualBusDriver::ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    const int wanted = static_cast<int>(interfaceClass);
    if (int error = CheckBusFolder(m_folder))
        return error;
    DIR* folder = opendir(m_folder.c_str());
    if (!folder)
        return errno;
    while (const dirent* entry = readdir(folder)) {
        const std::string name = entry->d_name;
        if (DeviceNameClass(name) != wanted)
            continue;
        struct stat info;
        if (fstatat(dirfd(folder), entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0 ||
            !S_ISSOCK(info.st_mode))
            continue;
        // Never removed: the file belongs to whoever bound it.
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (GoneLocked(m_folder + "/" + name, info))
                continue;
        }
        if (!Served(m_folder + "/" + name))
            continue;
        paths.push_back(m_folder + "/" + name);
    }
    closedir(folder);
    return 0;
}

bool CVirtualBusDriver::GoneLocked(const std::string& path, const struct stat& info)
{
    // Files gone or bound anew since no longer need remembering.
    m_gone.erase(std::remove_if(m_gone.begin(), m_gone.end(),
                                [](const SocketFile& file) {
                                    struct stat now;
                                    return lstat(file.path.c_str(), &now) != 0 ||
                                           now.st_dev != file.device || now.st_ino != file.inode;
                                }),
                 m_gone.end());
    return std::any_of(m_gone.begin(), m_gone.end(), [&](const SocketFile& file) {
        return file.path == path && file.device == info.st_dev && file.inode == info.st_ino;
    });
}

void CVirtualBusDriver::OnHangUp(const CVirtualBusConnection& connection)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        const auto open = m_openFiles.find(connection.Number());
        if (open == m_openFiles.end())
            return;
        m_gone.push_back(open->second);
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_hangUps.Get(), &one, sizeof one);
}

bool CVirtualBusDriver::DrainChangeNotices()
{
    bool changed = false;
    std::uint64_t hangUps = 0;
    if (m_hangUps.IsValid() && read(m_hangUps.Get(), &hangUps, sizeof hangUps) == sizeof hangUps)
        changed = hangUps > 0;
    if (!m_notices.IsValid())
        return changed;
    bool rewatch = false;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t size = read(m_notices.Get(), buffer, sizeof buffer);
        if (size <= 0)
            break;
        for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= size;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            const bool named = event->len > 0;
            if (event->mask & IN_Q_OVERFLOW) {
                rewatch = true;  // notices were lost: look at everything again
            } else if (event->wd == m_folderWatch) {
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    rewatch = true;  // the bus folder itself went
                else if (named && DeviceNameClass(event->name) != 0)
                    changed = true;
            } else if (event->wd == m_aboveWatch) {
                // The folder above: only the entry on the way to the bus
                // folder matters (made, removed, renamed, mode or owner).
                if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED))
                    rewatch = true;
                else if (named && m_awaitedName == event->name)
                    rewatch = true;
            }
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
    }
    if (rewatch)
        WatchBusFolder();
    return changed || rewatch;
}

// Watches the bus folder while it may be used, and the nearest existing
// folder above it for the entry that leads to it, so that a bus folder
// deleted and made again, or refused and put right, is seen again. The
// watch above is set first: whatever changes after it is noticed, whatever
// changed before it is found by the scan that every rewatch brings.
void CVirtualBusDriver::WatchBusFolder()
{
    if (!m_notices.IsValid())
        return;
    constexpr std::uint32_t aboveMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                        IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
    constexpr std::uint32_t folderMask = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO |
                                         IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW;

    // Folders may come and go while we look: a few rounds settle it, and a
    // change after the last one brings a notice of its own.
    int above = -1;
    std::string awaited;
    for (int round = 0; round < 8; ++round) {
        std::string below = m_folder;
        std::string dir = ParentFolder(below);
        struct stat info;
        while (dir != below && stat(dir.c_str(), &info) != 0) {
            below = dir;
            dir = ParentFolder(dir);
        }
        awaited = below.substr(below.rfind('/') + 1);
        const int watch = inotify_add_watch(m_notices.Get(), dir.c_str(), aboveMask);
        if (above >= 0 && above != watch && above != m_aboveWatch)
            inotify_rm_watch(m_notices.Get(), above);  // a folder higher up of an earlier round
        above = watch;
        // Done unless the entry below came between the look and the watch
        // while a deeper folder is what is missing.
        if (below == m_folder || lstat(below.c_str(), &info) != 0)
            break;
    }
    if (m_aboveWatch >= 0 && m_aboveWatch != above)
        inotify_rm_watch(m_notices.Get(), m_aboveWatch);
    m_aboveWatch = above;
    m_awaitedName = awaited;

    int folder = -1;
    if (CheckBusFolder(m_folder) == 0)
        folder = inotify_add_watch(m_notices.Get(), m_folder.c_str(), folderMask);
    if (m_folderWatch >= 0 && m_folderWatch != folder)
        inotify_rm_watch(m_notices.Get(), m_folderWatch);
    m_folderWatch = folder;
}

// --- Handles ---

int CVirtualBusDriver::Open(const std::string& path, Access access, Handle& handle)
{
    if (access != Access::Query && access != Access::Data)
        return EINVAL;
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos || path.compare(0, slash, m_folder) != 0 || slash != m_folder.size() ||
        DeviceNameClass(path.substr(slash + 1)) == 0)
        return EINVAL;
    if (int error = CheckBusFolder(m_folder))
        return error;
    struct stat info;
    if (lstat(path.c_str(), &info) != 0)
        return errno;
    if (!S_ISSOCK(info.st_mode))
        return ENOENT;

    CUniqueFd connected;
    if (int error = ConnectAndOpen(path, access, connected))
        return error;

    std::lock_guard<std::mutex> lock(m_lock);
    if (StoppingLocked())
        return EBADF;  // the socket closes with `connected`
    const Handle opened = NextHandleLocked();
    m_openFiles[opened] = SocketFile{path, info.st_dev, info.st_ino};
    AddLocked(std::make_shared<CVirtualBusConnection>(std::move(connected), access, opened, m_wake.Get()));
    Wake();
    handle = opened;
    return 0;
}

int CVirtualBusDriver::Close(Handle handle)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_openFiles.erase(handle);
        if (!TakeClosedLocked(handle))
            return EBADF;
    }
    Wake();  // the I/O thread lets go of it, and with it of the socket
    return 0;
}

// --- I/O thread ---

void CVirtualBusDriver::Wake()
{
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake.Get(), &one, sizeof one);
}

// Runs on the driver's I/O thread: polls every open handle's socket and
// hands what arrives to its connection.
void CVirtualBusDriver::IoThread()
{
    std::vector<pollfd> polled;
    std::vector<std::shared_ptr<CVirtualBusConnection>> connections;
    for (;;) {
        polled.clear();
        connections.clear();  // may close sockets of handles closed meanwhile
        polled.push_back({m_wake.Get(), POLLIN, 0});
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (StoppingLocked())
                break;
            for (auto& [handle, connection] : HandlesLocked()) {
                if (const short events = connection->PollEvents()) {
                    polled.push_back({connection->Socket(), events, 0});
                    connections.push_back(connection);
                }
            }
        }
        if (poll(polled.data(), polled.size(), -1) < 0)
            continue;  // EINTR
        if (polled[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t drained = read(m_wake.Get(), &count, sizeof count);
        }
        for (std::size_t i = 1; i < polled.size(); ++i) {
            const short ready = polled[i].revents;
            const bool trouble = ready & (POLLHUP | POLLERR);
            if ((polled[i].events & POLLIN) && (ready & POLLIN || trouble)) {
                connections[i - 1]->OnReadable();
                if (connections[i - 1]->TakeHangUp())
                    OnHangUp(*connections[i - 1]);
            }
            if ((polled[i].events & POLLOUT) && (ready & POLLOUT || trouble))
                connections[i - 1]->OnWritable();
        }
    }
    connections.clear();
}

}  // namespace Orbo::USB::Driver
