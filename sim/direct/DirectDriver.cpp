/*
 * Turns the calls of the USB layer into calls on the bus and keeps the opened handles in the base
 * class's table. Open holds the driver's lock across the bus's Open, so the order is driver, bus,
 * device. Plug changes arrive through Notify, which on Linux adds to an eventfd that the USB layer
 * can wait on and then drain.
 */
#include "sim/direct/DirectDriver.h"

#include <cerrno>
#include <cstdint>

#ifndef _WIN32
#include <sys/eventfd.h>
#include <unistd.h>
#endif

#include "sim/direct/DirectBus.h"

namespace Sim {

using namespace Orbo::USB::Driver;

CDirectDriver::CDirectDriver(CDirectBus& bus) : CHandleDriver(1), m_bus(bus)
{
#ifndef _WIN32
    m_notices = Orbo::CUniqueFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
#endif
    m_bus.AddDriver(*this);
}

CDirectDriver::~CDirectDriver()
{
    // Leaves the bus before the descriptor goes away: once this returns, no Announce can still be
    // writing to it.
    m_bus.RemoveDriver(*this);
    Table open;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        open = StopLocked();
    }
    // Closed without the driver's lock, from the table taken out above.
    for (auto& [number, handle] : open)
        handle->Close();
}

int CDirectDriver::ChangeNoticeFd() const
{
#ifdef _WIN32
    return -1;  // the system's WM_DEVICECHANGE, see CDirectBus::Announce
#else
    return m_notices.Get();
#endif
}

bool CDirectDriver::DrainChangeNotices()
{
#ifdef _WIN32
    return false;
#else
    std::uint64_t count = 0;
    // One read takes the whole count and sets it to zero: after two plugs the first call returns
    // true and the next one false.
    return read(m_notices.Get(), &count, sizeof count) == sizeof count;
#endif
}

void CDirectDriver::Notify()
{
#ifndef _WIN32
    const std::uint64_t one = 1;
    // The write can fail for a full counter, but the descriptor is then readable anyway, so no
    // notice is lost.
    [[maybe_unused]] const auto written = write(m_notices.Get(), &one, sizeof one);
#endif
}

int CDirectDriver::ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    paths = m_bus.List(static_cast<int>(interfaceClass));
    return 0;
}

int CDirectDriver::Open(const std::string& path, Access access, Handle& handle)
{
    if (access != Access::Query && access != Access::Data)
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (StoppingLocked())
        return ENODEV;
    std::shared_ptr<CDirectHandle> open;
    // On an error nothing enters the table and the caller's handle is left as it was.
    if (int error = m_bus.Open(path, access, NextHandleLocked(), open))
        return error;
    handle = NextHandleLocked();
    AddLocked(std::move(open));
    return 0;
}

int CDirectDriver::Close(Handle handle)
{
    std::lock_guard<std::mutex> lock(m_lock);
    return TakeClosedLocked(handle) ? 0 : EBADF;
}

}  // namespace Sim
