/*
 * Holds the plug state, the one granted handle and a queue of frames between the host's threads
 * and the device's own thread. Deliver copies a host frame into the queue and wakes Serve, which
 * passes it to the bulk-out handler; the Send methods go the other way, straight into the data
 * handle. One mutex guards the changing state but is released before the bus, a handle or a
 * handler is called, because the bus and the handles call in here while holding their own locks.
 */
#include "sim/direct/DirectDevice.h"

#include <cerrno>

#include "sim/direct/DirectBus.h"
#include "sim/direct/DirectHandle.h"

namespace Sim {

using namespace Orbo::USB::Driver;

CDirectDevice::CDirectDevice(CDirectBus& bus, int interfaceClass, std::string name)
    : m_bus(bus), m_class(interfaceClass), m_name(std::move(name))
{
    m_bus.AddDevice(*this);
    m_thread = std::thread([this] { Serve(); });
}

// Unplugs first, so that no new handle or frame can come in, then stops the thread. The join waits
// for a running handler to return, so the device must not be destroyed from its own handler.
CDirectDevice::~CDirectDevice()
{
    Unplug();
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Set under the lock, or Serve could miss the wake-up between testing its condition and
        // going to sleep.
        m_stopping = true;
    }
    m_delivered.notify_all();
    m_thread.join();
    m_bus.RemoveDevice(*this);
}

void CDirectDevice::SetControlTable(VUsb::CControlTable table)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_table = std::move(table);
}

void CDirectDevice::SetBulkOutHandler(BulkOutHandler handler) { m_bulkOutHandler = std::move(handler); }
void CDirectDevice::SetIoctlHandler(IoctlHandler handler) { m_ioctlHandler = std::move(handler); }

void CDirectDevice::SetRefuseOpens(bool refuse)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_refuseOpens = refuse;
}

int CDirectDevice::Plug()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_plugged)
            return EALREADY;
        m_plugged = true;
        // The count rises with each plug: class 2 and name "a" give "direct:2-a.1", then
        // "direct:2-a.2". A path kept from an earlier plug therefore no longer opens.
        m_path = "direct:" + std::to_string(m_class) + "-" + m_name + "." + std::to_string(++m_plugCount);
    }
    m_bus.Announce();
    return 0;
}

void CDirectDevice::Unplug()
{
    std::shared_ptr<CDirectHandle> granted;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_plugged)
            return;
        m_plugged = false;
        m_path.clear();
        // Moving the pointer out leaves the device free to grant again and lets the handle be told
        // below, after the lock is released.
        granted = std::move(m_granted);
        while (!m_inbox.Empty())
            m_inbox.PopFront();
    }
    if (granted)
        granted->Unplugged();
    m_bus.Announce();
}

// Unlike Unplug, this keeps the path and the queued frames: what the host has already written
// still reaches the handler.
void CDirectDevice::HangUp()
{
    std::shared_ptr<CDirectHandle> granted;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        granted = std::move(m_granted);
    }
    if (granted)
        granted->Unplugged();
}

void CDirectDevice::RefuseWrites()
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_refuseWrites = true;
}

bool CDirectDevice::IsPlugged() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_plugged;
}

std::string CDirectDevice::Path() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_path;
}

std::shared_ptr<CDirectHandle> CDirectDevice::DataHandle() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    // The returned shared pointer keeps the handle alive for the caller even if it is closed
    // meanwhile.
    return m_granted && m_granted->IsData() ? m_granted : nullptr;
}

bool CDirectDevice::SendBulkIn(const void* frame, std::size_t size)
{
    auto handle = DataHandle();
    if (handle)
        handle->ToHost(static_cast<const std::uint8_t*>(frame), size, 0);
    // True means that a data handle was granted at the time of the look-up; ToHost still drops the
    // frame if the handle has closed since.
    return handle != nullptr;
}

bool CDirectDevice::SendBulkInError(std::uint32_t error)
{
    auto handle = DataHandle();
    if (handle)
        handle->ToHost(nullptr, 0, static_cast<int>(error));
    return handle != nullptr;
}

bool CDirectDevice::SendInterruptError(std::uint32_t error)
{
    auto handle = DataHandle();
    if (handle)
        handle->InterruptError(static_cast<int>(error));
    return handle != nullptr;
}

int CDirectDevice::Open(const std::string& path, Access access, Handle number,
                        std::shared_ptr<CDirectHandle>& open)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_plugged || path != m_path)
        return ENOENT;
    if (m_refuseOpens || m_granted)
        return EBUSY;
    // A refusal of writes ends with the handle it was set for.
    m_refuseWrites = false;
    m_granted = std::make_shared<CDirectHandle>(*this, access, number);
    open = m_granted;
    return 0;
}

void CDirectDevice::Release(const CDirectHandle& handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    // A handle that closes late, after HangUp or Unplug let it go, must not free a grant that now
    // belongs to another.
    if (m_granted.get() == &handle)
        m_granted.reset();
}

int CDirectDevice::Deliver(const std::uint8_t* frame, std::size_t size)
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (!m_plugged)
            return ENODEV;
        if (m_refuseWrites)
            return EPIPE;
        m_inbox.Emplace().assign(frame, frame + size);
    }
    m_delivered.notify_one();
    return 0;
}

VUsb::IoctlReply CDirectDevice::Answer(std::uint32_t code, const std::uint8_t* input, std::size_t inputSize,
                                       std::uint32_t wanted) const
{
    VUsb::IoctlReply reply;
    if (m_ioctlHandler && m_ioctlHandler(code, input, inputSize, wanted, reply))
        return reply;
    // The hook has run without the lock; the table needs it, since SetControlTable may replace the
    // table at any time.
    std::lock_guard<std::mutex> lock(m_lock);
    return m_table.Answer(code, input, inputSize, wanted);
}

void CDirectDevice::Serve()
{
    std::vector<std::uint8_t> frame;  // swapped with the inbox's slots: buffers circulate
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_delivered.wait(lock, [this] { return m_stopping || !m_inbox.Empty(); });
        // Stopping goes before waiting frames, which are then dropped.
        if (m_stopping)
            return;
        frame.swap(m_inbox.Front());
        m_inbox.PopFront();
        // The handler may call Plug, Unplug or the Send methods, which take this lock themselves.
        lock.unlock();
        if (m_bulkOutHandler)
            m_bulkOutHandler(frame.data(), frame.size());
        lock.lock();
    }
}

}  // namespace Sim
