/*
 * Plays a USB device to libusb inside a umockdev testbed by answering the usbfs ioctls made on its
 * device node. A plug creates a node and its sysfs record; the host's URBs then wait in the node's
 * lists until data, an error, a discard or an unplug completes them, and stay in its done list
 * until reaped. The test, umockdev's ioctl thread and the device thread share this state under one
 * non-recursive mutex, which the methods ending in Locked expect to be held. Bulk OUT data is
 * gathered into whole frames, which the device thread passes to the test's handler.
 */
#include "EmulatedDevice.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/usbdevice_fs.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>
#include <umockdev.h>

#include "orbo/usb/driver/DriverTypes.h"

namespace LibusbTest {

namespace {

// One testbed serves the whole process: it is made on first use and shared by every emulated
// device. g_root is its folder on disk, the prefix that turns a /dev path into the real file
// behind it.
UMockdevTestbed* g_testbed = nullptr;
std::string g_root;

UMockdevTestbed* Testbed()
{
    EnsureTestbed();
    return g_testbed;
}

// Two lower-case digits per byte, high half first: 0x1F becomes "1f". This is the form in which
// the testbed record carries binary attributes.
std::string Hex(const Bytes& bytes)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::uint8_t b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// Vendor-specific interface 0 with its three pipes: what a Fennik 5 has.
Bytes ConfigDescriptor()
{
    const int packet = CEmulatedDevice::BulkPacketSize;
    // The third byte is the total length: 9 for the configuration, 9 for the interface and 3 times
    // 7 for the endpoints make 39. It has to change with any added endpoint, as does the endpoint
    // count in the interface row. Packet sizes are little-endian, so 512 would be written as 0, 2.
    return Bytes{9, 2, 39, 0, 1, 1, 0, 0x80, 50,
                 9, 4, 0, 0, 3, 0xFF, 0, 0, 4,
                 7, 5, 0x81, 2, packet & 0xFF, packet >> 8, 0,
                 7, 5, 0x02, 2, packet & 0xFF, packet >> 8, 0,
                 7, 5, 0x83, 3, 16, 0, 1};
}

}  // namespace

void EnsureTestbed()
{
    if (g_testbed)
        return;
    g_testbed = umockdev_testbed_new();
    // Without the preload, paths under /dev and /sys would mean the machine's own devices. The
    // failure puts the reason in the test report and the exception stops the device from being
    // built.
    if (!umockdev_in_mock_environment()) {
        ADD_FAILURE() << "not running under the umockdev preload: run this test through umockdev-wrapper";
        throw std::runtime_error("no umockdev preload");
    }
    gchar* root = umockdev_testbed_get_root_dir(g_testbed);
    g_root = root;
    g_free(root);
}

// One URB the host submitted and we have not given back.
struct CEmulatedDevice::Urb {
    UMockdevIoctlData* urb = nullptr;     // the usbdevfs_urb, resolved
    UMockdevIoctlData* buffer = nullptr;  // its data buffer, resolved
    unsigned char type = 0;
    unsigned char endpoint = 0;
    // The waiting lists, the done list and local variables share an URB through shared_ptr, so
    // both references are released when the last holder lets go, including on the early error
    // returns of a submit.
    ~Urb()
    {
        if (buffer)
            umockdev_ioctl_data_unref(buffer);
        if (urb)
            umockdev_ioctl_data_unref(urb);
    }
    usbdevfs_urb& Fields() { return *reinterpret_cast<usbdevfs_urb*>(urb->data); }
};

// One plug's node: its FIFO and the URBs of the handles opened on it.
struct CEmulatedDevice::Node {
    // A node stays in the map after its unplug, because handles still open on it must be able to
    // reap their URBs. Nodes are dropped in the device's destructor.
    std::string devnode;
    int fifo = -1;
    bool full = false;  // no POLLOUT: nothing to reap
    // Set by Unplug and not cleared again: the next plug gets a node of its own.
    bool gone = false;
    std::deque<std::shared_ptr<Urb>> bulkIn;
    std::deque<std::shared_ptr<Urb>> interruptIn;
    std::deque<std::shared_ptr<Urb>> bulkOut;  // held
    // Completed URBs in the order of completion. Whether this list is empty decides the state of
    // the FIFO.
    std::deque<std::shared_ptr<Urb>> done;
    ~Node()
    {
        if (fifo >= 0)
            close(fifo);
    }
};

CEmulatedDevice::CEmulatedDevice(int bus) : m_bus(bus)
{
    Testbed();
    m_handler = umockdev_ioctl_base_new();
    // A single handler serves all nodes of this device; OnIoctl tells them apart by the client's
    // device path.
    g_signal_connect_after(m_handler, "handle-ioctl", G_CALLBACK(&CEmulatedDevice::HandleIoctl), this);
    m_thread = std::thread([this] { DeviceThread(); });
}

// The order matters: the unplug completes the URBs still out, the thread is joined while the
// members it uses exist, and the ioctl handler is detached from each node before it is released.
CEmulatedDevice::~CEmulatedDevice()
{
    Unplug();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, so the device thread cannot check its condition, miss the change and
        // then sleep through the notification.
        m_stopping = true;
    }
    m_changed.notify_all();
    m_thread.join();
    for (auto& [devnode, node] : m_nodes)
        umockdev_testbed_detach_ioctl(g_testbed, devnode.c_str(), nullptr);
    g_signal_handlers_disconnect_by_data(m_handler, this);
    g_object_unref(m_handler);
    std::lock_guard<std::mutex> lock(m_lock);
    m_nodes.clear();
}

// Control transfers use the new table from the next request on, but the descriptors in sysfs are
// fixed at Plug, so a table with another device descriptor must be set before plugging.
void CEmulatedDevice::SetControlTable(const VUsb::CControlTable& table)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_table = table;
}

void CEmulatedDevice::SetFrameHandler(FrameHandler handler)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_frameHandler = std::move(handler);
}

// Later bulk OUT URBs are accepted but not completed, and their data is neither gathered into
// frames nor counted. They end when the host discards them or the device is unplugged.
void CEmulatedDevice::HoldWrites()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_holdWrites = true;
}

void CEmulatedDevice::SetClaimedElsewhere(bool claimed)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_claimedElsewhere = claimed;
}

// Returns 0 or a positive errno value. The device can be plugged again after Unplug, with a new
// address and a new node each time.
int CEmulatedDevice::Plug()
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A non-empty m_sysfsPath is what marks the device as plugged.
    if (!m_sysfsPath.empty())
        return EALREADY;
    const int address = m_nextAddress++;
    char devnode[64];
    // Bus 3 and address 7 give "/dev/bus/usb/003/007". The sysfs name "3-1" stays the same from
    // plug to plug, so the address is what sets one plug apart from the next.
    std::snprintf(devnode, sizeof devnode, "/dev/bus/usb/%03d/%03d", m_bus, address);
    const std::string name = std::to_string(m_bus) + "-1";

    // The device descriptor, as the control table answers it.
    const std::uint8_t askDescriptor[8] = {0x80, 6, 0, 1, 0, 0, 18, 0};
    const VUsb::IoctlReply device =
        m_table.Answer(Orbo::USB::Driver::ControlCode::ControlTransfer, askDescriptor, 8, 18);
    // A device descriptor is 18 bytes long. A table that cannot supply exactly that is refused
    // here, before anything is attached to the testbed.
    if (device.status || device.data.size() != 18)
        return EINVAL;
    // sysfs lists the configuration's descriptor after the device's.
    const std::string descriptors = Hex(device.data) + Hex(ConfigDescriptor());

    auto node = std::make_unique<Node>();
    node->devnode = devnode;
    GError* error = nullptr;
    if (!umockdev_testbed_attach_ioctl(g_testbed, devnode, UMOCKDEV_IOCTL_BASE(m_handler), &error)) {
        ADD_FAILURE() << "attach_ioctl: " << (error ? error->message : "?");
        g_clear_error(&error);
        return EIO;
    }
    // The N line takes the node's path without "/dev/", hence the offset of 5. The doubled
    // backslash puts a literal \n into the attribute values, which umockdev turns into the newline
    // that ends a sysfs attribute.
    const std::string record =
        "P: /devices/usb" + std::to_string(m_bus) + "/" + name + "\n" +
        "N: " + std::string(devnode + 5) + "\n" +
        "E: SUBSYSTEM=usb\nE: DRIVER=usb\nE: DEVTYPE=usb_device\n" +
        "E: BUSNUM=" + std::to_string(m_bus) + "\nE: DEVNUM=" + std::to_string(address) + "\n" +
        "E: DEVNAME=" + devnode + "\n" +
        "A: busnum=" + std::to_string(m_bus) + "\\n\n" + "A: devnum=" + std::to_string(address) + "\\n\n" +
        "A: bConfigurationValue=1\\n\n" + "A: speed=480\\n\n" +
        "H: descriptors=" + descriptors + "\n";

    // The node is a FIFO (poll waits on it) before the device is announced.
    const std::string fifoPath = g_root + devnode;
    std::string folder = fifoPath.substr(0, fifoPath.rfind('/'));
    // Creates the parents one level at a time. With the root /tmp/r and folder
    // /tmp/r/dev/bus/usb/003, the loop covers dev, dev/bus and dev/bus/usb, and the call after it
    // makes 003. Results are ignored because existing folders are normal; a folder that is really
    // absent makes mkfifo fail.
    for (std::size_t at = g_root.size() + 1; at != std::string::npos; at = folder.find('/', at + 1))
        mkdir(folder.substr(0, at).c_str(), 0755);
    mkdir(folder.c_str(), 0755);
    unlink(fifoPath.c_str());
    if (mkfifo(fifoPath.c_str(), 0666) != 0)
        return errno;
    // Opening for both reading and writing does not wait for a peer on Linux, and gives
    // UpdateFifoLocked both ends. Non-blocking mode is what ends its fill and drain loops.
    node->fifo = open(fifoPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (node->fifo < 0)
        return errno;
    UpdateFifoLocked(*node);
    m_current = devnode;
    m_sysfsPath = "/sys/devices/usb" + std::to_string(m_bus) + "/" + name;
    m_nodes[devnode] = std::move(node);
    // A host that reacts to the announcement sends ioctls, and OnIoctl needs this lock. The node
    // is already in the map by then, so those ioctls find it.
    lock.unlock();

    if (!umockdev_testbed_add_from_string(g_testbed, record.c_str(), &error)) {
        ADD_FAILURE() << "add_from_string: " << (error ? error->message : "?");
        g_clear_error(&error);
        return EIO;
    }
    umockdev_testbed_uevent(g_testbed, ("/sys/devices/usb" + std::to_string(m_bus) + "/" + name).c_str(), "add");
    // The record makes the node a plain file again: back to a FIFO, same inode
    // kept for the descriptor we hold open.
    struct stat info;
    if (stat(fifoPath.c_str(), &info) != 0 || !S_ISFIFO(info.st_mode)) {
        lock.lock();
        Node& plugged = *m_nodes[devnode];
        close(plugged.fifo);
        unlink(fifoPath.c_str());
        if (mkfifo(fifoPath.c_str(), 0666) != 0)
            return errno;
        plugged.fifo = open(fifoPath.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
        // The replacement FIFO starts empty whatever the old one held, so the flag is reset to
        // make UpdateFifoLocked fill it again when nothing waits to be reaped.
        plugged.full = false;
        UpdateFifoLocked(plugged);
    }
    return 0;
}

// Does nothing when the device is not plugged, so the destructor can call it regardless.
void CEmulatedDevice::Unplug()
{
    std::string sysfs;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_sysfsPath.empty())
            return;
        // The swap marks the device as unplugged and keeps the path for the testbed calls made
        // after the lock is released.
        sysfs.swap(m_sysfsPath);
        Node& node = *m_nodes[m_current];
        node.gone = true;
        // The URBs still out end with ENODEV, as the kernel ends them at a
        // disconnect; removing the sysfs device alone would leave them out.
        while (!node.bulkIn.empty()) {
            CompleteLocked(node, node.bulkIn.front(), -ENODEV, 0);
            node.bulkIn.pop_front();
        }
        for (auto* list : {&node.interruptIn, &node.bulkOut}) {
            while (!list->empty()) {
                CompleteLocked(node, list->front(), -ENODEV, 0);
                list->pop_front();
            }
        }
        // Data not yet read and a half-gathered frame must not leak into the next plug. Complete
        // frames in m_framesOut are kept and still reach the handler.
        m_bulkIn.clear();
        m_interrupts.clear();
        m_outFrame.clear();
    }
    // The event is sent while the sysfs entry still exists, and without the lock, as in Plug.
    umockdev_testbed_uevent(g_testbed, sysfs.c_str(), "remove");
    umockdev_testbed_remove_device(g_testbed, sysfs.c_str());
}

std::string CEmulatedDevice::NodePath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return g_root + m_current;
}

// Needs an earlier Plug, since the address is parsed from the current node's name; it keeps
// working after Unplug. "/dev/bus/usb/003/007" becomes "usb:3-1@7:0", the conversion to a number
// dropping the leading zeros.
std::string CEmulatedDevice::DevicePath() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    const std::string address = m_current.substr(m_current.rfind('/') + 1);
    return "usb:" + std::to_string(m_bus) + "-1@" + std::to_string(std::stoi(address)) + ":0";
}

// The frame is copied and waits until the host has a read out. Without a plugged device it is
// dropped.
void CEmulatedDevice::SendBulkIn(const std::uint8_t* frame, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sysfsPath.empty())
        return;
    m_bulkIn.push_back(InEntry{Bytes(frame, frame + size), 0});
    ServeLocked(*m_nodes[m_current]);
}

// Takes a positive errno value, which the read it meets reports negated. It queues behind frames
// already waiting, so those arrive first.
void CEmulatedDevice::SendBulkInError(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sysfsPath.empty())
        return;
    m_bulkIn.push_back(InEntry{{}, error});
    ServeLocked(*m_nodes[m_current]);
}

void CEmulatedDevice::SendInterrupt(const std::uint8_t* packet, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sysfsPath.empty())
        return;
    m_interrupts.push_back(InEntry{Bytes(packet, packet + size), 0});
    ServeLocked(*m_nodes[m_current]);
}

void CEmulatedDevice::SendInterruptError(int error)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_sysfsPath.empty())
        return;
    m_interrupts.push_back(InEntry{{}, error});
    ServeLocked(*m_nodes[m_current]);
}

// Counts the bulk reads the host has out and unanswered. It is 0 before the first plug and after
// an unplug, which empties the list.
int CEmulatedDevice::PendingReads() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    auto found = m_nodes.find(m_current);
    return found == m_nodes.end() ? 0 : static_cast<int>(found->second->bulkIn.size());
}

std::size_t CEmulatedDevice::FramesReceived() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_framesReceived;
}

// Hands waiting frames and packets to the URBs waiting for them.
void CEmulatedDevice::ServeLocked(Node& node)
{
    if (node.gone)
        return;
    // Runs both when data arrives and when an URB is submitted, so whichever comes second makes
    // the match. One entry answers one URB, oldest first.
    while (!node.bulkIn.empty() && !m_bulkIn.empty()) {
        auto urb = node.bulkIn.front();
        node.bulkIn.pop_front();
        InEntry entry = std::move(m_bulkIn.front());
        m_bulkIn.pop_front();
        const int room = urb->Fields().buffer_length;
        if (entry.error) {
            CompleteLocked(node, urb, -entry.error, 0);
        } else if (static_cast<int>(entry.frame.size()) > room) {
            // A frame too long for the read is cut and reported, and its rest is lost rather than
            // kept for the next URB: 600 bytes into a buffer of 512 end with -EOVERFLOW and a
            // length of 512.
            std::memcpy(urb->buffer->data, entry.frame.data(), static_cast<std::size_t>(room));
            CompleteLocked(node, urb, -EOVERFLOW, room);
        } else {
            if (!entry.frame.empty())
                std::memcpy(urb->buffer->data, entry.frame.data(), entry.frame.size());
            CompleteLocked(node, urb, 0, static_cast<int>(entry.frame.size()));
        }
    }
    while (!node.interruptIn.empty() && !m_interrupts.empty()) {
        auto urb = node.interruptIn.front();
        node.interruptIn.pop_front();
        InEntry entry = std::move(m_interrupts.front());
        m_interrupts.pop_front();
        // Unlike a bulk frame, a long interrupt packet is cut without an error: 16 bytes into a
        // buffer of 8 end with status 0 and a length of 8.
        const int size = std::min(static_cast<int>(entry.frame.size()), urb->Fields().buffer_length);
        if (size > 0)
            std::memcpy(urb->buffer->data, entry.frame.data(), static_cast<std::size_t>(size));
        CompleteLocked(node, urb, entry.error ? -entry.error : 0, entry.error ? 0 : size);
    }
}

// The status is 0 or a negative errno value, as usbfs reports it. The URB is taken by value, so
// callers may pass a list's own element and remove it from that list afterwards, which is left to
// them.
void CEmulatedDevice::CompleteLocked(Node& node, std::shared_ptr<Urb> urb, int status, int actual)
{
    urb->Fields().status = status;
    urb->Fields().actual_length = actual;
    node.done.push_back(std::move(urb));
    UpdateFifoLocked(node);
}

// Full FIFO: no POLLOUT, libusb sleeps. Room in it: an URB waits to be reaped.
void CEmulatedDevice::UpdateFifoLocked(Node& node)
{
    const bool wantFull = node.done.empty();
    // The FIFO is touched when the done list changes between empty and not empty; further
    // completions in between cost nothing.
    if (wantFull == node.full || node.fifo < 0)
        return;
    static const std::uint8_t page[4096] = {};
    if (wantFull) {
        // Writes whole pages until the FIFO takes no more; at Linux's usual capacity of 64 KiB
        // that is 16 of them. Their content is irrelevant.
        while (write(node.fifo, page, sizeof page) > 0) {
        }
    } else {
        std::uint8_t sink[4096];
        while (read(node.fifo, sink, sizeof sink) > 0) {
        }
    }
    node.full = wantFull;
}

int CEmulatedDevice::HandleIoctl(void*, void* client, CEmulatedDevice* self)
{
    return self->OnIoctl(client) ? TRUE : FALSE;
}

// Runs on umockdev's thread, one ioctl at a time.
bool CEmulatedDevice::OnIoctl(void* clientPointer)
{
    auto* client = static_cast<UMockdevIoctlClient*>(clientPointer);
    const gulong request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData* argument = umockdev_ioctl_client_get_arg(client);
    const std::string devnode = umockdev_ioctl_client_get_devnode(client);
    // Each path through the switch ends in one call of this, which answers the client and gives
    // the true that tells umockdev the ioctl was handled.
    auto reply = [client](long result, int error) {
        umockdev_ioctl_client_complete(client, result, error);
        return true;
    };

    std::vector<Bytes> framesEnded;
    std::unique_lock<std::mutex> lock(m_lock);
    // Looking up by the client's own path keeps a handle from an earlier plug on its old node,
    // even when a newer one is current.
    auto found = m_nodes.find(devnode);
    if (found == m_nodes.end())
        return reply(-1, ENODEV);
    Node& node = *found->second;

    switch (request) {
    case USBDEVFS_GET_CAPABILITIES: {
        // These promises have to match the code below: completed URBs can still be reaped from a
        // node that is gone, and the zero-packet flag ends a frame.
        UMockdevIoctlData* caps = umockdev_ioctl_data_resolve(argument, 0, sizeof(guint32), nullptr);
        *reinterpret_cast<guint32*>(caps->data) = USBDEVFS_CAP_BULK_SCATTER_GATHER | USBDEVFS_CAP_NO_PACKET_SIZE_LIM |
                                                  USBDEVFS_CAP_REAP_AFTER_DISCONNECT | USBDEVFS_CAP_ZERO_PACKET;
        umockdev_ioctl_data_unref(caps);
        return reply(0, 0);
    }
    case USBDEVFS_CLAIMINTERFACE:
    case USBDEVFS_DISCONNECT_CLAIM:
        if (node.gone)
            return reply(-1, ENODEV);
        return m_claimedElsewhere ? reply(-1, EBUSY) : reply(0, 0);
    case USBDEVFS_RELEASEINTERFACE:
    case USBDEVFS_CLEAR_HALT:
    case USBDEVFS_RESETEP:
        return node.gone ? reply(-1, ENODEV) : reply(0, 0);
    case USBDEVFS_IOCTL:
        return reply(-1, ENODATA);  // no kernel driver to detach
    case USBDEVFS_SUBMITURB: {
        if (node.gone)
            return reply(-1, ENODEV);
        auto urb = std::make_shared<Urb>();
        urb->urb = umockdev_ioctl_data_resolve(argument, 0, sizeof(usbdevfs_urb), nullptr);
        usbdevfs_urb& fields = urb->Fields();
        urb->type = fields.type;
        urb->endpoint = fields.endpoint;
        if (fields.buffer_length < 0 || static_cast<std::size_t>(fields.buffer_length) > 65536)
            return reply(-1, EINVAL);
        // Follows the buffer pointer inside the client's URB, for as many bytes as the URB
        // declares.
        urb->buffer = umockdev_ioctl_data_resolve(urb->urb, G_STRUCT_OFFSET(usbdevfs_urb, buffer),
                                                  static_cast<gsize>(fields.buffer_length), nullptr);
        if (!urb->buffer)
            return reply(-1, EFAULT);
        const std::size_t length = static_cast<std::size_t>(fields.buffer_length);
        if (urb->type == USBDEVFS_URB_TYPE_CONTROL) {
            // The buffer of a control URB starts with the 8-byte setup packet, and the data
            // follows it. This check also keeps the subtractions of 8 below from wrapping.
            if (length < 8)
                return reply(-1, EINVAL);
            const std::uint8_t* setup = urb->buffer->data;
            const std::uint16_t wanted = static_cast<std::uint16_t>(setup[6] | setup[7] << 8);
            const VUsb::IoctlReply answer = m_table.Answer(Orbo::USB::Driver::ControlCode::ControlTransfer, setup,
                                                           8, static_cast<std::uint32_t>(length - 8));
            if (answer.status) {
                CompleteLocked(node, urb, -EPIPE, 0);  // a stalled request
            } else {
                // The shortest of three limits wins: an 18-byte answer with room for 64 and a
                // requested length of 9 returns 9 bytes. The reported length leaves out the setup
                // packet.
                const std::size_t size = std::min({answer.data.size(), length - 8, std::size_t{wanted}});
                if (size)
                    std::memcpy(urb->buffer->data + 8, answer.data.data(), size);
                CompleteLocked(node, urb, 0, static_cast<int>(size));
            }
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && !(urb->endpoint & 0x80) && m_holdWrites) {
            node.bulkOut.push_back(urb);
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK && !(urb->endpoint & 0x80)) {
            // A frame ends with a short packet, or with a zero-length one
            // after a frame that fills its last packet.
            m_outFrame.insert(m_outFrame.end(), urb->buffer->data, urb->buffer->data + length);
            // With packets of 512 bytes, an URB of 100 ends the frame at once, while one of 1024
            // without the flag leaves it open until a later short or empty URB.
            if (length % BulkPacketSize != 0 || length == 0 || (fields.flags & USBDEVFS_URB_ZERO_PACKET)) {
                framesEnded.push_back(std::move(m_outFrame));
                m_outFrame.clear();
            }
            CompleteLocked(node, urb, 0, static_cast<int>(length));
        } else if (urb->type == USBDEVFS_URB_TYPE_BULK) {
            node.bulkIn.push_back(urb);
        } else if (urb->type == USBDEVFS_URB_TYPE_INTERRUPT) {
            node.interruptIn.push_back(urb);
        } else {
            return reply(-1, EINVAL);
        }
        // An IN URB queued just now may find data already waiting, and is then completed before
        // the submit is answered.
        ServeLocked(node);
        for (Bytes& frame : framesEnded) {
            m_framesOut.push_back(std::move(frame));
            ++m_framesReceived;
        }
        if (!framesEnded.empty())
            m_changed.notify_all();
        return reply(0, 0);
    }
    case USBDEVFS_REAPURB:
    case USBDEVFS_REAPURBNDELAY: {
        // The blocking request is treated like the non-blocking one and never waits. On a node
        // that is gone, completed URBs are still handed out first; ENODEV follows once none are
        // left.
        if (node.done.empty())
            return reply(-1, node.gone ? ENODEV : EAGAIN);
        std::shared_ptr<Urb> urb = node.done.front();
        node.done.pop_front();
        UpdateFifoLocked(node);
        UMockdevIoctlData* pointer = umockdev_ioctl_data_resolve(argument, 0, sizeof(gpointer), nullptr);
        // Gives the host the address of its own URB in its own memory, by which it recognises the
        // transfer.
        umockdev_ioctl_data_set_ptr(pointer, 0, urb->urb);
        umockdev_ioctl_data_unref(pointer);
        return reply(0, 0);
    }
    case USBDEVFS_DISCARDURB: {
        const gulong address = reinterpret_cast<gulong>(*reinterpret_cast<void**>(argument->data));
        for (auto* list : {&node.bulkIn, &node.interruptIn, &node.bulkOut}) {
            for (auto it = list->begin(); it != list->end(); ++it) {
                if ((*it)->urb->client_addr == address) {
                    // A discarded URB still has to be reaped, with status -ENOENT. The return
                    // right after the erase matters because the iterator is no longer valid.
                    CompleteLocked(node, *it, -ENOENT, 0);
                    list->erase(it);
                    return reply(0, 0);
                }
            }
        }
        // An URB that has already completed is in none of these lists, so discarding it fails and
        // the host reaps its real result.
        return reply(-1, EINVAL);
    }
    default:
        return reply(-1, ENOTTY);
    }
}

// Runs on the device's own thread: frames to the handler, outside the lock.
void CEmulatedDevice::DeviceThread()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stopping || !m_framesOut.empty(); });
        // Stopping takes precedence, so frames still queued are dropped.
        if (m_stopping)
            return;
        Bytes frame = std::move(m_framesOut.front());
        m_framesOut.pop_front();
        // The handler is copied under the lock, so SetFrameHandler can replace it during a call;
        // the new one applies from the next frame.
        FrameHandler handler = m_frameHandler;
        // The handler may call methods such as SendBulkIn that take this mutex, which would
        // deadlock if it were still held.
        lock.unlock();
        if (handler)
            handler(frame.data(), frame.size());
        lock.lock();
    }
}

}  // namespace LibusbTest
