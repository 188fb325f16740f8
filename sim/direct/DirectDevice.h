#pragma once

// The device side of the in-process bus (CDirectBus), with the operations
// of a device of the virtual bus (VUsb::CVirtualDevice) that an instrument
// needs: it grants one handle at a time, answers control codes from its
// control table, hands each bulk-out frame to a callback on a thread of its
// own and sends bulk-in frames and errors to the open data handle.
//
// The callback runs on the device thread, one frame at a time, and may call
// any operation of the device, Plug and Unplug included. Set it, and the
// control hook, before the first Plug.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "orbo/GrowingRing.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "sim/vusb/ControlTable.h"

namespace Sim {

class CDirectBus;
class CDirectHandle;

class CDirectDevice {
public:
    using BulkOutHandler = std::function<void(const std::uint8_t* frame, std::size_t size)>;
    // Answers a control code itself and returns true, or returns false to
    // let the control table answer. Runs on the host's calling thread (the
    // manager's identification worker), outside the device's lock: a delay
    // there is waited by that thread alone, in full (this bus has no host
    // time limit); a silent reply is a time-out.
    using IoctlHandler = std::function<bool(std::uint32_t code, const std::uint8_t* input,
                                            std::size_t inputSize, std::uint32_t wanted,
                                            VUsb::IoctlReply& reply)>;

    // `interfaceClass` 1 to 4. Nothing is on the bus before Plug.
    CDirectDevice(CDirectBus& bus, int interfaceClass, std::string name);
    // Unplugs and ends the device thread.
    ~CDirectDevice();
    CDirectDevice(const CDirectDevice&) = delete;
    CDirectDevice& operator=(const CDirectDevice&) = delete;

    void SetControlTable(VUsb::CControlTable table);
    void SetBulkOutHandler(BulkOutHandler handler);
    void SetIoctlHandler(IoctlHandler handler);
    // Refuses every open (EBUSY), as while another program holds the
    // device; a handle already granted stays open.
    void SetRefuseOpens(bool refuse);

    // Appears on the bus under a new path: 0, or EALREADY when plugged.
    int Plug();
    // Leaves the bus: the open handle loses its connection (ENODEV), frames
    // not yet handed to the callback are dropped.
    void Unplug();
    bool IsPlugged() const;
    // The path of the current plug; empty while unplugged.
    std::string Path() const;

    // Ends the open handle's connection (ENODEV) as a dead process would,
    // while the device stays on the bus.
    void HangUp();
    // From now on the open handle's writes fail at once (EPIPE) while the
    // device stays on the bus and can still send; until the next grant.
    void RefuseWrites();

    // To the open data handle; false when there is none.
    bool SendBulkIn(const void* frame, std::size_t size);
    bool SendBulkInError(std::uint32_t error);
    bool SendInterruptError(std::uint32_t error);

    // --- For the bus and the host's handles ---
    int InterfaceClass() const { return m_class; }
    // Grants a handle when plugged at `path` and free (see CDirectBus::Open).
    int Open(const std::string& path, Orbo::USB::Driver::Access access, Orbo::USB::Driver::Handle number,
             std::shared_ptr<CDirectHandle>& open);
    // The handle closed: the device may grant the next.
    void Release(const CDirectHandle& handle);
    // A bulk-out frame from the host, copied: 0, ENODEV when unplugged,
    // EPIPE when writes are refused.
    int Deliver(const std::uint8_t* frame, std::size_t size);
    // The answer of the control hook, else of the control table, to a
    // control code.
    VUsb::IoctlReply Answer(std::uint32_t code, const std::uint8_t* input, std::size_t inputSize,
                            std::uint32_t wanted) const;

private:
    std::shared_ptr<CDirectHandle> DataHandle() const;
    void Serve();

    CDirectBus& m_bus;
    const int m_class;
    const std::string m_name;
    BulkOutHandler m_bulkOutHandler;
    IoctlHandler m_ioctlHandler;

    mutable std::mutex m_lock;
    std::condition_variable m_delivered;
    VUsb::CControlTable m_table;
    bool m_plugged = false;
    int m_plugCount = 0;
    std::string m_path;
    bool m_refuseOpens = false;
    bool m_refuseWrites = false;
    std::shared_ptr<CDirectHandle> m_granted;
    Orbo::CGrowingRing<std::vector<std::uint8_t>> m_inbox{4};
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace Sim
