#pragma once

// The device side of the virtual USB bus: one device interface served on a
// socket of the bus folder, on a thread of its own (a host may identify
// devices synchronously on its GUI thread, so the device must never need
// that thread to answer).
//
// The device grants one handle at a time, answers control codes from its
// control table or a callback, hands each BULK_OUT to a callback and sends
// BULK_IN, INTERRUPT and the two error packets to the open data handle.
// Each plug binds a name not used before: "<class>-<name>.<plug count>".
//
// Callbacks run on the device thread, one at a time; they may call any
// operation of the device, Plug and Unplug included. Set them before the
// first Plug.

#include "orbo/usb/driver/DriverTypes.h"
#include "sim/vusb/ControlTable.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace VUsb {

using Orbo::USB::Driver::Access;

class CVirtualDevice {
public:
    // Answers an IOCTL itself and returns true, or returns false to let the
    // control table answer.
    using IoctlHandler = std::function<bool(std::uint32_t code, const std::uint8_t* input,
                                            std::size_t inputSize, std::uint32_t wanted,
                                            IoctlReply& reply)>;
    // An IOCTL_REPLY went out (or was held back, for a silent reply).
    using AnsweredHandler = std::function<void(std::uint32_t code, const std::uint8_t* input,
                                               std::size_t inputSize)>;
    using BulkOutHandler = std::function<void(const std::uint8_t* frame, std::size_t size)>;
    // A handle was granted (true) or its host closed it (false). Not called
    // for the handles that Unplug ends.
    using HandleHandler = std::function<void(bool open, Access access)>;

    // `interfaceClass` 1 to 4; `name` of [A-Za-z0-9._-]. Nothing is bound
    // before Plug.
    CVirtualDevice(std::string busFolder, int interfaceClass, std::string name);
    // Unplugs and ends the device thread.
    ~CVirtualDevice();
    CVirtualDevice(const CVirtualDevice&) = delete;
    CVirtualDevice& operator=(const CVirtualDevice&) = delete;

    void SetControlTable(CControlTable table);
    void SetIoctlHandler(IoctlHandler handler);
    void SetAnsweredHandler(AnsweredHandler handler);
    void SetBulkOutHandler(BulkOutHandler handler);
    void SetHandleHandler(HandleHandler handler);

    // Binds the socket under the next unused name (creating the bus folder
    // when missing) and starts serving. Returns 0 or an errno: the bus
    // folder refused (ELOOP, ENOTDIR, EPERM), EINVAL for a bad name,
    // EALREADY when plugged. The socket is complete when it appears.
    int Plug();
    // Closes every connection and removes the socket. Nothing when not
    // plugged.
    void Unplug();
    // Closes every connection and stops listening, but leaves the socket
    // in the folder, as a device whose process died: a host's connect is
    // refused (ECONNREFUSED). The next Plug binds a new name. Nothing when
    // not plugged. The device's destructor removes the socket: whoever
    // ends it in good order leaves no dead device behind.
    void Die();
    bool IsPlugged() const;
    // The device path of the current plug; empty when unplugged.
    std::string Path() const;
    // How many times the device was plugged in.
    int PlugCount() const;
    // Answers every OPEN with status 1, as while another application holds
    // the device (a handle the device already granted stays open). Any
    // thread.
    void SetRefuseOpens(bool refuse);
    // A handle of this access is open now.
    bool HasHandle(Access access) const;
    // Ends the open handle's connection as a device whose process died
    // would, but stays plugged: the socket stays bound and served, and
    // the host hears nothing but the hang-up. Nothing when no handle is
    // open. Any thread.
    void HangUp();
    // The open data handle takes no more packets from its host (the
    // receiving side of its connection is shut): every later write of the
    // host fails at once, while the device stays plugged and can still
    // send. Any thread.
    void RefuseWrites();

    // Send to the open data handle; false when there is none or it is gone.
    // They wait while the host is not taking packets (until it does, or the
    // handle ends).
    bool SendBulkIn(const void* frame, std::size_t size);
    bool SendInterrupt(const std::uint8_t* packet16);
    bool SendBulkInError(std::uint32_t error);
    bool SendInterruptError(std::uint32_t error);
    // Any bytes as one packet, for the host's handling of malformed ones.
    bool SendRaw(const void* packet, std::size_t size);
    // A send to the open handle waits now, because its host takes no more
    // packets.
    bool SendWaiting() const;

private:
    struct Link;
    using LinkPtr = std::shared_ptr<Link>;

    void Leave(bool removeName);
    bool SendToData(std::uint8_t type, const void* body, std::size_t size);
    static bool SendPacket(Link& link, const void* head, std::size_t headSize, const void* body,
                           std::size_t bodySize);
    void Drop(const LinkPtr& link);
    void Serve();
    void AcceptAll(std::uint64_t plugGeneration);
    void OnOpenRequest(const LinkPtr& link);
    void OnHeldReadable(const LinkPtr& link);
    void OnIoctl(Link& link, const std::uint8_t* packet, std::size_t size);

    const std::string m_folder;
    const int m_class;
    const std::string m_name;
    IoctlHandler m_ioctlHandler;
    AnsweredHandler m_answeredHandler;
    BulkOutHandler m_bulkOutHandler;
    HandleHandler m_handleHandler;

    mutable std::mutex m_lock;
    CControlTable m_table;
    int m_listen = -1;
    std::uint64_t m_plugGeneration = 0;
    int m_plugCount = 0;
    std::string m_path;
    std::vector<std::string> m_deadPaths;  // sockets Die left on the bus
    std::vector<LinkPtr> m_waiting;  // connected, OPEN not yet seen
    LinkPtr m_held;                  // the granted handle
    bool m_refuseOpens = false;
    bool m_stopping = false;

    int m_wake = -1;
    std::thread m_thread;
    std::vector<std::uint8_t> m_receive;  // device thread only
};

}  // namespace VUsb
