/*
 * Serves one virtual device on a Unix packet socket. Plug publishes a listening socket and starts
 * or wakes the device thread, whose loop in Serve accepts connections into m_waiting, reads their
 * open requests and moves at most one at a time into m_held, whose control and bulk packets it
 * then handles. Plugging, unplugging and hanging up change state under m_lock and write to the
 * eventfd m_wake, so that the blocked poll starts over with the new state. Links are shared
 * pointers: they are copied under the lock and used after it is released, so handlers and waiting
 * sends never hold it.
 */
#include "sim/vusb/VirtualDevice.h"

#include "orbo/usb/driver/VirtualBusFolder.h"
#include "orbo/usb/driver/VirtualBusPacket.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace VUsb {

using namespace Orbo::USB::Driver::VirtualBus;
namespace VirtualBus = Orbo::USB::Driver::VirtualBus;
using Orbo::USB::Driver::MaxTransferSize;
using Orbo::USB::Driver::InterruptPacketSize;

// One connection from a host. The socket lives as long as the object, so
// a thread holding a reference may use it; ending a link shuts it down.
struct CVirtualDevice::Link {
    explicit Link(int fd) : socket(fd) {}
    ~Link() { close(socket); }
    // May be called more than once and from different threads. The flag is set before the
    // shutdown, so a thread that the shutdown wakes already finds the link ended.
    void End()
    {
        ended = true;
        shutdown(socket, SHUT_RDWR);
    }
    const int socket;
    std::atomic<bool> ended{false};
    std::atomic<bool> refusing{false};  // its receiving side is shut: not polled
    std::atomic<int> waitingSends{0};   // sends waiting for the host to take packets
    Access access = Access::Query;  // set when granted, under the device lock
};

namespace {

constexpr int ListenBacklog = 16;
// Packets read from the held link before going back to poll, so that a busy host cannot keep the
// thread from wake-ups and new connections.
constexpr int ReceiveBurst = 64;
constexpr int SendRetryMs = 50;

// Shared by all devices of the process; together with the process id it keeps their temporary
// socket names apart.
std::atomic<unsigned> g_plugSerial{0};

bool FitsSocketPath(const std::string& path)
{
    // Strictly less, because BindListening also copies the terminating null: a 108-byte sun_path
    // takes 107 characters.
    return path.size() < sizeof(sockaddr_un{}.sun_path);
}

// Returns 0 or an errno, and sets `listening` only on success. The path must have passed
// FitsSocketPath, as the copy below checks no length.
int BindListening(const std::string& path, int& listening)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
    const int fd = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return errno;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        listen(fd, ListenBacklog) != 0) {
        // Saved first: close and unlink may overwrite errno.
        const int error = errno;
        close(fd);
        unlink(path.c_str());
        return error;
    }
    listening = fd;
    return 0;
}

}  // namespace

CVirtualDevice::CVirtualDevice(std::string busFolder, int interfaceClass, std::string name)
    : m_folder(NormalizeBusFolder(std::move(busFolder))), m_class(interfaceClass), m_name(std::move(name)),
      m_receive(MaxPacketSize)
{
    m_wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

// The order matters: m_wake is closed only after the join, because the thread polls it until it
// sees m_stopping. A callback must not destroy the device, since the device thread cannot join
// itself.
CVirtualDevice::~CVirtualDevice()
{
    Unplug();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
    if (m_thread.joinable())
        m_thread.join();
    close(m_wake);
    for (const std::string& path : m_deadPaths)
        unlink(path.c_str());
}

void CVirtualDevice::SetControlTable(CControlTable table)
{
    // The table may be replaced while the device serves; OnIoctl reads it under the same lock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_table = std::move(table);
}

void CVirtualDevice::SetIoctlHandler(IoctlHandler handler) { m_ioctlHandler = std::move(handler); }
void CVirtualDevice::SetAnsweredHandler(AnsweredHandler handler) { m_answeredHandler = std::move(handler); }
void CVirtualDevice::SetBulkOutHandler(BulkOutHandler handler) { m_bulkOutHandler = std::move(handler); }
void CVirtualDevice::SetHandleHandler(HandleHandler handler) { m_handleHandler = std::move(handler); }

// --- Plugging ---

int CVirtualDevice::Plug()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_listen >= 0)
        return EALREADY;
    const std::string prefix = std::to_string(m_class) + "-" + m_name + ".";
    // Tries the name with a sample plug count, so that a bad class or name fails before the folder
    // is touched.
    if (DeviceNameClass(prefix + "1") == 0)
        return EINVAL;
    if (int error = PrepareBusFolder(m_folder))
        return error;

    // Bind and listen under a name hosts ignore, then give the socket its
    // device name: a host that sees the name can connect at once.
    const std::string temporary = m_folder + "/.plug-" + std::to_string(getpid()) + "-" +
                                  std::to_string(g_plugSerial++);
    // Ten digits are the most an int plug count can have, so a name that fits now fits at every
    // later plug.
    if (!FitsSocketPath(temporary) || !FitsSocketPath(m_folder + "/" + prefix + "0000000000"))
        return ENAMETOOLONG;
    int listening = -1;
    if (int error = BindListening(temporary, listening))
        return error;
    // link() never replaces an existing name: a name taken (another device,
    // or a socket left over by a crash) moves on to the next plug count.
    std::string path;
    int error = 0;
    // If the names ending in .1 and .2 are taken, a first plug ends up as .3. The count also moves
    // past taken names, so none is tried twice; after 10000 taken names the caller gets EEXIST.
    for (int attempt = 0; attempt < 10000; ++attempt) {
        path = m_folder + "/" + prefix + std::to_string(++m_plugCount);
        if (link(temporary.c_str(), path.c_str()) == 0) {
            error = 0;
            break;
        }
        error = errno;
        if (error != EEXIST)
            break;
    }
    // The socket stays reachable through its linked name; the temporary one goes whether or not
    // the link succeeded.
    unlink(temporary.c_str());
    if (error) {
        close(listening);
        return error;
    }

    m_listen = listening;
    m_path = path;
    ++m_plugGeneration;
    // One thread serves all plugs. If it already runs, the write below wakes it to poll the new
    // socket.
    if (!m_thread.joinable())
        m_thread = std::thread([this] { Serve(); });
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
    return 0;
}

void CVirtualDevice::Unplug() { Leave(true); }

void CVirtualDevice::Die() { Leave(false); }

// Takes every link out of the shared state under the lock, then ends them. As m_held is already
// empty, a later Drop of the old handle does not find it held and calls no handler.
void CVirtualDevice::Leave(bool removeName)
{
    std::vector<LinkPtr> links;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_listen < 0)
            return;
        close(m_listen);
        m_listen = -1;
        if (removeName)
            unlink(m_path.c_str());
        else
            m_deadPaths.push_back(m_path);
        m_path.clear();
        // Tells AcceptAll that a listening socket polled before this point is gone, even if a new
        // one got the same descriptor number.
        ++m_plugGeneration;
        links.swap(m_waiting);
        if (m_held)
            links.push_back(std::move(m_held));
        m_held.reset();
    }
    for (const LinkPtr& link : links)
        link->End();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
}

bool CVirtualDevice::IsPlugged() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_listen >= 0;
}

std::string CVirtualDevice::Path() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

int CVirtualDevice::PlugCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_plugCount;
}

void CVirtualDevice::SetRefuseOpens(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_refuseOpens = refuse;
}

bool CVirtualDevice::HasHandle(Access access) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_held && !m_held->ended && m_held->access == access;
}

bool CVirtualDevice::SendWaiting() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_held && m_held->waitingSends > 0;
}

// Clearing m_held lets the next open request be granted. Connections still waiting are left alone,
// and the handle handler is not called.
void CVirtualDevice::HangUp()
{
    LinkPtr held;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        held = std::move(m_held);
        m_held.reset();
    }
    if (held)
        held->End();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(m_wake, &one, sizeof one);
}

void CVirtualDevice::RefuseWrites()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_held || m_held->access != Access::Data || m_held->refusing)
        return;
    // From here on the socket reads as at its end, which would look like a closed handle; the
    // refusing flag keeps the device thread from reading it.
    shutdown(m_held->socket, SHUT_RD);
    m_held->refusing = true;
}

// --- Sending ---

bool CVirtualDevice::SendPacket(Link& link, const void* head, std::size_t headSize,
                                const void* body, std::size_t bodySize)
{
    // Head and body leave in a single sendmsg, so the host receives them as one packet without
    // their being joined in a buffer first. True means the packet was queued, not that the host
    // has read it.
    iovec parts[2] = {{const_cast<void*>(head), headSize}, {const_cast<void*>(body), bodySize}};
    msghdr message{};
    message.msg_iov = parts;
    message.msg_iovlen = bodySize > 0 ? 2 : 1;
    bool waiting = false;
    bool sent = false;
    for (;;) {
        if (link.ended)
            break;
        if (sendmsg(link.socket, &message, MSG_DONTWAIT | MSG_NOSIGNAL) >= 0) {
            sent = true;
            break;
        }
        // Only a full queue or an interrupted call is tried again; other errors, such as a host
        // that is gone, end the send.
        if (errno != EAGAIN && errno != EINTR)
            break;
        if (!waiting) {
            waiting = true;
            // Counted once per call, however many rounds it waits, so the single decrement below
            // balances it.
            ++link.waitingSends;
        }
        // The host is not taking packets yet; look again now and then so
        // that an unplug ends the wait.
        pollfd writable{link.socket, POLLOUT, 0};
        poll(&writable, 1, SendRetryMs);
    }
    if (waiting)
        --link.waitingSends;
    return sent;
}

bool CVirtualDevice::SendToData(std::uint8_t type, const void* body, std::size_t size)
{
    // The copy keeps the socket open while the send waits without the lock. Holding the lock
    // instead would block the Unplug that has to end such a wait.
    LinkPtr link;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_held && m_held->access == Access::Data)
            link = m_held;
    }
    return link && SendPacket(*link, &type, 1, body, size);
}

bool CVirtualDevice::SendBulkIn(const void* frame, std::size_t size)
{
    // A null frame is accepted with size 0 and sends the type byte alone.
    return size <= MaxTransferSize && (frame || size == 0) && SendToData(BulkIn, frame, size);
}

bool CVirtualDevice::SendInterrupt(const std::uint8_t* packet16)
{
    // Reads InterruptPacketSize bytes whatever the caller has, so the buffer must hold that many.
    return packet16 && SendToData(Interrupt, packet16, InterruptPacketSize);
}

bool CVirtualDevice::SendBulkInError(std::uint32_t error)
{
    std::uint8_t body[4];
    PutU32(body, error);
    return SendToData(BulkInError, body, sizeof body);
}

bool CVirtualDevice::SendInterruptError(std::uint32_t error)
{
    std::uint8_t body[4];
    PutU32(body, error);
    return SendToData(InterruptError, body, sizeof body);
}

bool CVirtualDevice::SendRaw(const void* packet, std::size_t size)
{
    LinkPtr link;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_held && m_held->access == Access::Data)
            link = m_held;
    }
    return link && size > 0 && SendPacket(*link, packet, size, nullptr, 0);
}

// --- Device thread ---

void CVirtualDevice::Drop(const LinkPtr& link)
{
    bool wasHeld = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), link), m_waiting.end());
        if (m_held == link) {
            m_held.reset();
            wasHeld = true;
        }
    }
    // Read before End sets it: a link that the device side ended must not be reported as closed by
    // its host.
    const bool alreadyEnded = link->ended;
    link->End();
    // Called without the lock, because a handler may call device operations that take it and the
    // mutex is not recursive.
    if (wasHeld && !alreadyEnded && m_handleHandler)
        m_handleHandler(false, link->access);
}

// Runs on the device thread: accepts hosts, grants handles and answers
// their packets until the device is destroyed.
void CVirtualDevice::Serve()
{
    std::vector<pollfd> polled;
    std::vector<LinkPtr> links;
    for (;;) {
        polled.clear();
        links.clear();
        // The positions are fixed: 0 is the wake event, 1 the listening socket, and link i sits at
        // i + 2. Entries not to be polled stay in place as -1 to keep this true.
        polled.push_back({m_wake, POLLIN, 0});
        std::uint64_t generation;
        bool listening;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopping)
                break;
            generation = m_plugGeneration;
            listening = m_listen >= 0;
            polled.push_back({m_listen, POLLIN, 0});  // -1 is skipped by poll
            for (const LinkPtr& link : m_waiting)
                links.push_back(link);
            if (m_held)
                links.push_back(m_held);
        }
        // A link that refuses packets would read as ended at once.
        for (const LinkPtr& link : links)
            polled.push_back({link->refusing ? -1 : link->socket, POLLIN, 0});
        if (poll(polled.data(), polled.size(), -1) < 0)
            continue;
        // One read resets the count to 0 however many writes came in; left unread, the event would
        // make every later poll return at once.
        if (polled[0].revents & POLLIN) {
            std::uint64_t count;
            [[maybe_unused]] ssize_t drained = read(m_wake, &count, sizeof count);
        }
        if (listening && (polled[1].revents & POLLIN))
            AcceptAll(generation);
        for (std::size_t i = 0; i < links.size(); ++i) {
            // A callback run for an earlier link of this round may have ended this one.
            if (!polled[i + 2].revents || links[i]->ended)
                continue;
            bool held;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                // Asked now, because the list does not record whether a link was waiting or held.
                held = m_held == links[i];
            }
            if (held)
                OnHeldReadable(links[i]);
            else
                OnOpenRequest(links[i]);
        }
    }
}

void CVirtualDevice::AcceptAll(std::uint64_t plugGeneration)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (plugGeneration != m_plugGeneration || m_listen < 0)
        return;  // unplugged meanwhile: the descriptor is no longer ours
    for (;;) {
        const int fd = accept4(m_listen, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0)
            return;
        m_waiting.push_back(std::make_shared<Link>(fd));
    }
}

void CVirtualDevice::OnOpenRequest(const LinkPtr& link)
{
    std::uint8_t packet[8];
    // MSG_TRUNC makes recv return the real packet length: a 20-byte packet reports 20 although 8
    // bytes are stored, and so fails the size check.
    const ssize_t size = recv(link->socket, packet, sizeof packet, MSG_DONTWAIT | MSG_TRUNC);
    if (size < 0 && (errno == EAGAIN || errno == EINTR))
        return;
    if (size != static_cast<ssize_t>(OpenSize) || packet[0] != Open ||
        (packet[1] != static_cast<std::uint8_t>(Access::Query) &&
         packet[1] != static_cast<std::uint8_t>(Access::Data))) {
        Drop(link);  // hung up before asking, or a malformed first packet
        return;
    }
    const Access access = static_cast<Access>(packet[1]);

    LinkPtr released;
    bool granted = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.erase(std::remove(m_waiting.begin(), m_waiting.end(), link), m_waiting.end());
        // An Unplug on another thread may have ended the link since its packet was read.
        if (link->ended)
            return;
        if (m_held) {
            // A host closes a query handle and opens for data straight
            // after: a held handle whose host hung up is no longer held.
            pollfd state{m_held->socket, POLLIN | POLLRDHUP, 0};
            // The zero timeout only looks and never waits. Unread data alone does not count as a
            // hang-up; without this check, a new open could be refused just because the old
            // handle's end was not yet read.
            const bool hungUp = m_held->ended ||
                                (poll(&state, 1, 0) > 0 && (state.revents & (POLLHUP | POLLRDHUP | POLLERR)));
            if (hungUp) {
                released = std::move(m_held);
                m_held.reset();
            }
        }
        const bool refused = m_held || m_refuseOpens;
        std::uint8_t opened[OpenedSize] = {Opened};
        PutU32(opened + 1, refused ? OpenRefused : OpenGranted);
        if (!refused) {
            // Set before the link becomes m_held, so a sender that finds the link there sees its
            // granted access.
            link->access = access;
            m_held = link;
            granted = true;
        }
        // The host is waiting for exactly this packet, so the socket has
        // room: sending under the lock cannot stall.
        send(link->socket, opened, sizeof opened, MSG_DONTWAIT | MSG_NOSIGNAL);
    }
    // The old handle is reported closed before the new one is reported open, so a handler never
    // sees two open at once.
    if (released) {
        const bool alreadyEnded = released->ended;
        released->End();
        if (!alreadyEnded && m_handleHandler)
            m_handleHandler(false, released->access);
    }
    if (!granted) {
        link->End();
        return;
    }
    // The host already has its answer and may be sending, but its packets wait: this same thread
    // reads them once the handler returns.
    if (m_handleHandler)
        m_handleHandler(true, access);
}

void CVirtualDevice::OnHeldReadable(const LinkPtr& link)
{
    // A link that refuses packets reads as ended: it is read no more.
    for (int i = 0; i < ReceiveBurst && !link->ended && !link->refusing; ++i) {
        iovec part{m_receive.data(), m_receive.size()};
        msghdr message{};
        message.msg_iov = &part;
        message.msg_iovlen = 1;
        const ssize_t size = recvmsg(link->socket, &message, MSG_DONTWAIT);
        if (size < 0 && (errno == EAGAIN || errno == EINTR))
            return;
        // A size of 0 is the end of the connection. MSG_TRUNC marks a packet larger than the
        // buffer, whose rest is lost.
        if (size <= 0 || (message.msg_flags & MSG_TRUNC)) {
            Drop(link);  // the host closed its handle, or sent too much
            return;
        }
        // The buffer is reused for the next packet, so the pointers handed to handlers are good
        // only during the call.
        const std::uint8_t* packet = m_receive.data();
        if (packet[0] == VirtualBus::Ioctl && size >= static_cast<ssize_t>(IoctlHeaderSize)) {
            // Control codes are taken on either kind of handle; bulk data on a query handle falls
            // through to the malformed case.
            OnIoctl(*link, packet, static_cast<std::size_t>(size));
        } else if (packet[0] == BulkOut && link->access == Access::Data &&
                   static_cast<std::size_t>(size) - 1 <= MaxTransferSize) {
            if (m_bulkOutHandler)
                m_bulkOutHandler(packet + 1, static_cast<std::size_t>(size) - 1);
        } else {
            Drop(link);  // malformed: nothing of it is acted on
            return;
        }
    }
}

void CVirtualDevice::OnIoctl(Link& link, const std::uint8_t* packet, std::size_t size)
{
    // The code is at offset 1 after the type byte, the wanted size at 5, and the input follows the
    // header. The caller has checked that the header is complete, so the subtraction below cannot
    // wrap.
    const std::uint32_t code = GetU32(packet + 1);
    const std::uint32_t wanted = GetU32(packet + 5);
    const std::uint8_t* input = packet + IoctlHeaderSize;
    const std::size_t inputSize = size - IoctlHeaderSize;

    IoctlReply reply;
    // A handler's reply goes out as it is, so that a test can make one
    // longer than asked.
    if (!m_ioctlHandler || !m_ioctlHandler(code, input, inputSize, wanted, reply)) {
        std::lock_guard<std::mutex> lock(m_lock);
        reply = m_table.Answer(code, input, inputSize, wanted);
    }
    if (!reply.silent) {
        std::uint8_t header[IoctlReplyHeaderSize] = {VirtualBus::IoctlReply};
        PutU32(header + 1, reply.status);
        // If the host takes no packets, the device thread waits here until it does or the link
        // ends.
        SendPacket(link, header, sizeof header, reply.data.data(), reply.data.size());
    }
    // Runs after the reply was sent, so a handler that unplugs here does so after the answer, not
    // before it.
    if (m_answeredHandler)
        m_answeredHandler(code, input, inputSize);
}

}  // namespace VUsb
