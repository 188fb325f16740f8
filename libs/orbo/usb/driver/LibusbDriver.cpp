#include "orbo/usb/driver/LibusbDriver.h"

#include "orbo/usb/driver/LibusbHandle.h"

#include <libusb.h>

#include <cerrno>
#include <cstring>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

namespace Orbo::USB::Driver {

// The handle table's calls on a handle, here where the handle is known.
template class CHandleDriver<CLibusbHandle>;

namespace {

constexpr std::uint8_t VendorSpecificClass = 0xFF;
// How long Open waits for an earlier handle of the same path to be given
// back by libusb, and the destructor for all of them.
constexpr auto CloseWaitLimit = std::chrono::seconds(1);

struct DeviceList {
    libusb_device** devices = nullptr;
    ssize_t count = 0;
    explicit DeviceList(libusb_context* context) { count = libusb_get_device_list(context, &devices); }
    ~DeviceList()
    {
        if (count >= 0)
            libusb_free_device_list(devices, 1);
    }
    DeviceList(const DeviceList&) = delete;
    DeviceList& operator=(const DeviceList&) = delete;
};

// "usb:<bus>-<port>.<port>@<address>" of a device; empty for a root hub.
// The address is new at every plug, so that a reboot shows as a removal
// and an arrival however quickly the instrument comes back.
std::string DevicePrefix(libusb_device* device)
{
    std::uint8_t ports[8];
    const int depth = libusb_get_port_numbers(device, ports, sizeof ports);
    if (depth <= 0)
        return {};
    std::string prefix = LibusbPathPrefix + std::to_string(libusb_get_bus_number(device)) + "-";
    for (int i = 0; i < depth; ++i) {
        if (i)
            prefix += '.';
        prefix += std::to_string(ports[i]);
    }
    return prefix + "@" + std::to_string(libusb_get_device_address(device));
}

// The interfaces of `device` that the instrument's driver would serve, with
// their pipes. Reads cached descriptors only: no request reaches the device.
std::vector<LibusbInterface> InstrumentInterfaces(libusb_device* device)
{
    std::vector<LibusbInterface> found;
    libusb_device_descriptor descriptor;
    if (libusb_get_device_descriptor(device, &descriptor) != 0 || descriptor.idVendor != InstrumentVendorId)
        return found;
    libusb_config_descriptor* config = nullptr;
    if (libusb_get_active_config_descriptor(device, &config) != 0 || !config)
        return found;
    for (int i = 0; i < config->bNumInterfaces; ++i) {
        const libusb_interface& interface = config->interface[i];
        if (interface.num_altsetting < 1)
            continue;
        const libusb_interface_descriptor& setting = interface.altsetting[0];
        if (setting.bInterfaceClass != VendorSpecificClass)
            continue;
        LibusbInterface pipes;
        pipes.number = setting.bInterfaceNumber;
        pipes.interfaceIndex = setting.iInterface;
        pipes.manufacturerIndex = descriptor.iManufacturer;
        pipes.productIndex = descriptor.iProduct;
        pipes.serialIndex = descriptor.iSerialNumber;
        for (int e = 0; e < setting.bNumEndpoints; ++e) {
            const libusb_endpoint_descriptor& endpoint = setting.endpoint[e];
            const int type = endpoint.bmAttributes & LIBUSB_TRANSFER_TYPE_MASK;
            const bool in = endpoint.bEndpointAddress & LIBUSB_ENDPOINT_IN;
            if (type == LIBUSB_TRANSFER_TYPE_BULK && in && !pipes.bulkIn) {
                pipes.bulkIn = endpoint.bEndpointAddress;
            } else if (type == LIBUSB_TRANSFER_TYPE_BULK && !in && !pipes.bulkOut) {
                pipes.bulkOut = endpoint.bEndpointAddress;
                pipes.bulkOutPacketSize = endpoint.wMaxPacketSize & 0x7FF;
            } else if (type == LIBUSB_TRANSFER_TYPE_INTERRUPT && in && !pipes.interruptIn) {
                pipes.interruptIn = endpoint.bEndpointAddress;
            }
        }
        if (pipes.bulkIn && pipes.bulkOut && pipes.interruptIn)
            found.push_back(pipes);
    }
    libusb_free_config_descriptor(config);
    return found;
}

// Runs on the driver's event thread: a device of the maker came or went.
int LIBUSB_CALL OnHotplug(libusb_context*, libusb_device*, libusb_hotplug_event, void* notices)
{
    const int noticeFd = static_cast<const CUniqueFd*>(notices)->Get();
    const std::uint64_t one = 1;
    [[maybe_unused]] ssize_t written = write(noticeFd, &one, sizeof one);
    return 0;  // stay registered
}

}  // namespace

std::unique_ptr<CLibusbDriver> CLibusbDriver::Create(std::string& whyNot)
{
    libusb_context* context = nullptr;
    if (const int error = libusb_init(&context)) {
        whyNot = std::string("libusb cannot start: ") + libusb_strerror(static_cast<libusb_error>(error));
        return nullptr;
    }
    return std::unique_ptr<CLibusbDriver>(new CLibusbDriver(context));
}

CLibusbDriver::CLibusbDriver(libusb_context* context)
    : CHandleDriver(LibusbFirstHandle), m_context(context),
      m_driverTag([] {
          const libusb_version* version = libusb_get_version();
          return "KORVLUSB libusb " + std::to_string(version->major) + "." + std::to_string(version->minor) +
                 "." + std::to_string(version->micro);
      }())
{
    if (libusb_has_capability(LIBUSB_CAP_HAS_HOTPLUG)) {
        m_notices.Reset(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
        m_hotplug = m_notices.IsValid() &&
                    libusb_hotplug_register_callback(
                        m_context,
                        static_cast<libusb_hotplug_event>(LIBUSB_HOTPLUG_EVENT_DEVICE_ARRIVED |
                                                          LIBUSB_HOTPLUG_EVENT_DEVICE_LEFT),
                        static_cast<libusb_hotplug_flag>(0), InstrumentVendorId, LIBUSB_HOTPLUG_MATCH_ANY,
                        LIBUSB_HOTPLUG_MATCH_ANY, &OnHotplug, &m_notices, &m_hotplugHandle) == 0;
    }
    if (!m_hotplug) {
        // No hotplug here: the descriptor turns readable once a second, and
        // each time is taken as a change, so the caller rescans.
        m_notices.Reset(timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK));
        const itimerspec everySecond{{1, 0}, {1, 0}};
        if (m_notices.IsValid())
            timerfd_settime(m_notices.Get(), 0, &everySecond, nullptr);
    }
    m_eventThread = std::thread([this] { EventThread(); });
}

CLibusbDriver::~CLibusbDriver()
{
    Table handles;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        handles = StopLocked();
        for (auto& [handle, open] : handles) {
            open->Close();
            m_closing.AddLocked(open);
        }
    }
    handles.clear();
    WakeEventThread();
    bool allBack;
    {
        std::unique_lock<std::mutex> lock(m_lock);
        allBack = m_closing.WaitAllGone(lock, CloseWaitLimit);
    }
    if (m_hotplug)
        libusb_hotplug_deregister_callback(m_context, m_hotplugHandle);
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopThread = true;
    }
    WakeEventThread();
    m_eventThread.join();
    if (allBack) {
        libusb_exit(m_context);
    } else {
        // libusb still holds transfers of ours: freeing their handles, or
        // the context, could let it write into freed memory. Left as they are.
        m_closing.Abandon();
    }
}

// --- Discovery ---

int CLibusbDriver::ListDevices(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    if (interfaceClass == InterfaceClass::Generic) {
        DeviceList list(m_context);
        if (list.count < 0)
            return ErrnoFromLibusb(static_cast<int>(list.count));
        for (ssize_t i = 0; i < list.count; ++i) {
            const std::string prefix = DevicePrefix(list.devices[i]);
            if (prefix.empty())
                continue;
            for (const LibusbInterface& pipes : InstrumentInterfaces(list.devices[i]))
                paths.push_back(prefix + ":" + std::to_string(pipes.number));
        }
    }
    return 0;
}

bool CLibusbDriver::DrainChangeNotices()
{
    std::uint64_t count = 0;
    return m_notices.IsValid() && read(m_notices.Get(), &count, sizeof count) == sizeof count && count > 0;
}

// --- Handles ---

int CLibusbDriver::Open(const std::string& path, Access access, Handle& handle)
{
    if (access != Access::Query && access != Access::Data)
        return EINVAL;
    const std::size_t colon = path.rfind(':');
    if (path.rfind(LibusbPathPrefix, 0) != 0 || colon < std::strlen(LibusbPathPrefix) ||
        colon + 1 >= path.size() || path.find_first_not_of("0123456789", colon + 1) != std::string::npos)
        return EINVAL;
    const std::string prefix = path.substr(0, colon);
    const unsigned long number = std::strtoul(path.c_str() + colon + 1, nullptr, 10);

    {
        // One handle at a time per device path, as the kernel driver grants;
        // a handle closed a moment ago may still be on its way back from libusb.
        std::unique_lock<std::mutex> lock(m_lock);
        const auto mine = [&] {
            for (auto& [h, open] : HandlesLocked())
                if (open->Path() == path)
                    return true;
            return m_closing.AnyLocked([&](const CLibusbHandle& closing) { return closing.Path() == path; });
        };
        if (StoppingLocked())
            return EBADF;
        if (mine()) {
            lock.unlock();
            WakeEventThread();
            lock.lock();
            if (!m_closing.WaitFor(lock, CloseWaitLimit, [&] { return !mine() || StoppingLocked(); }))
                return EBUSY;
            if (StoppingLocked())
                return EBADF;
        }
    }

    libusb_device_handle* device = nullptr;
    LibusbInterface pipes;
    {
        DeviceList list(m_context);
        if (list.count < 0)
            return ErrnoFromLibusb(static_cast<int>(list.count));
        libusb_device* match = nullptr;
        for (ssize_t i = 0; i < list.count && !match; ++i) {
            if (DevicePrefix(list.devices[i]) != prefix)
                continue;
            for (const LibusbInterface& candidate : InstrumentInterfaces(list.devices[i])) {
                if (candidate.number == number) {
                    match = list.devices[i];
                    pipes = candidate;
                }
            }
        }
        if (!match)
            return ENOENT;
        if (const int error = libusb_open(match, &device))
            return ErrnoFromLibusb(error);
    }
    libusb_set_auto_detach_kernel_driver(device, 1);
    if (const int error = libusb_claim_interface(device, pipes.number)) {
        libusb_close(device);
        return ErrnoFromLibusb(error);  // BUSY: claimed by another program
    }

    std::lock_guard<std::mutex> lock(m_lock);
    if (StoppingLocked()) {
        libusb_release_interface(device, pipes.number);
        libusb_close(device);
        return EBADF;
    }
    const Handle opened = NextHandleLocked();
    AddLocked(std::make_shared<CLibusbHandle>(device, path, pipes, access, opened, m_driverTag,
                                              [this] { WakeEventThread(); }));
    handle = opened;
    return 0;
}

int CLibusbDriver::Close(Handle handle)
{
    std::shared_ptr<CLibusbHandle> open;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        open = TakeClosedLocked(handle);
        if (!open)
            return EBADF;
        // Listed as closing until the libusb handle is closed, so that an
        // Open of the same path waits for it.
        m_closing.AddLocked(open);
        if (!open->IsIdle())
            open.reset();  // the event thread closes it once libusb gives it all back
    }
    if (!open) {
        WakeEventThread();
        return 0;
    }
    open->Finalize();  // nothing in flight: the device is free again at once
    std::lock_guard<std::mutex> lock(m_lock);
    m_closing.RemoveLocked(open);
    m_closing.NotifyGone();
    return 0;
}

// --- Event thread ---

void CLibusbDriver::WakeEventThread()
{
    libusb_interrupt_event_handler(m_context);
}

void CLibusbDriver::FinalizeIdle()
{
    std::vector<std::shared_ptr<CLibusbHandle>> idle;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        idle = m_closing.TakeIdleLocked();
    }
    if (idle.empty())
        return;
    for (auto& handle : idle)
        handle->Finalize();
    idle.clear();
    std::lock_guard<std::mutex> lock(m_lock);
    m_closing.NotifyGone();
}

// Runs on the driver's event thread: transfer callbacks and hotplug notices
// come from inside libusb_handle_events.
void CLibusbDriver::EventThread()
{
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(m_lock);
            if (m_stopThread)
                break;
        }
        timeval limit{1, 0};
        libusb_handle_events_timeout_completed(m_context, &limit, nullptr);
        FinalizeIdle();
    }
}

}  // namespace Orbo::USB::Driver
