#pragma once

// A USB device emulated in usbfs with umockdev, for real libusb code to
// talk to. Each plug adds a sysfs device and a /dev/bus/usb node with a new
// address; the node is a FIFO, full while nothing waits to be reaped, so
// libusb's poll sleeps until an URB of ours has ended. An ioctl handler on
// the node answers the usbfs requests: claims, control transfers from a
// control table, bulk OUT frames to a frame handler (on the device's own
// thread), bulk IN frames and interrupt packets that the test or the
// instrument sends.
//
// The process must run under the umockdev preload (umockdev-wrapper); one
// testbed serves the whole process and is made before any libusb_init.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sim/vusb/ControlTable.h"

namespace LibusbTest {

using VUsb::Bytes;

// The process's testbed; fails the test (and throws) when the preload is
// missing, so that no test passes without real libusb under it.
void EnsureTestbed();

class CEmulatedDevice {
public:
    using FrameHandler = std::function<void(const std::uint8_t* frame, std::size_t size)>;

    // Bus `bus` (one per emulated device), port 1. Nothing is plugged yet.
    explicit CEmulatedDevice(int bus);
    // Unplugs and ends the device thread.
    ~CEmulatedDevice();
    CEmulatedDevice(const CEmulatedDevice&) = delete;
    CEmulatedDevice& operator=(const CEmulatedDevice&) = delete;

    // Before Plug, or between plugs.
    void SetControlTable(const VUsb::CControlTable& table);
    // Called on the device thread, one whole frame at a time.
    void SetFrameHandler(FrameHandler handler);
    // Claims of the interface fail with EBUSY, as while another program
    // holds it.
    void SetClaimedElsewhere(bool claimed);
    // Bulk OUT URBs stay out from now on, as with a device that stops
    // taking packets.
    void HoldWrites();

    // Adds the device with a new address. 0 or an errno.
    int Plug();
    // Fails every URB still out with ENODEV, then removes the device.
    void Unplug();
    // The node of the current (or last) plug, for chmod.
    std::string NodePath() const;
    // The path the libusb backend gives the current plug.
    std::string DevicePath() const;

    // One frame for the host's next bulk read; an error for it instead.
    void SendBulkIn(const std::uint8_t* frame, std::size_t size);
    void SendBulkIn(const Bytes& frame) { SendBulkIn(frame.data(), frame.size()); }
    void SendBulkInError(int error);
    void SendInterrupt(const std::uint8_t* packet, std::size_t size);
    void SendInterruptError(int error);

    // Bulk IN transfers the host has outstanding now.
    int PendingReads() const;
    // Frames received on bulk OUT so far.
    std::size_t FramesReceived() const;

    static constexpr int BulkPacketSize = 512;

private:
    struct Urb;
    struct Node;
    static int HandleIoctl(void* handler, void* client, CEmulatedDevice* self);
    bool OnIoctl(void* client);
    void ServeLocked(Node& node);
    void CompleteLocked(Node& node, std::shared_ptr<Urb> urb, int status, int actual);
    void UpdateFifoLocked(Node& node);
    void DeviceThread();

    const int m_bus;
    void* m_handler = nullptr;  // UMockdevIoctlBase

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    VUsb::CControlTable m_table;
    FrameHandler m_frameHandler;
    bool m_claimedElsewhere = false;
    bool m_holdWrites = false;
    int m_nextAddress = 2;
    std::string m_sysfsPath;  // of the current plug; empty while unplugged
    std::string m_current;    // devnode of the current plug
    std::map<std::string, std::unique_ptr<Node>> m_nodes;  // every plug's node
    struct InEntry {
        Bytes frame;
        int error = 0;
    };
    std::deque<InEntry> m_bulkIn;
    std::deque<InEntry> m_interrupts;
    Bytes m_outFrame;                 // bulk OUT bytes of a frame not yet ended
    std::deque<Bytes> m_framesOut;    // ended frames for the device thread
    std::size_t m_framesReceived = 0;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace LibusbTest
