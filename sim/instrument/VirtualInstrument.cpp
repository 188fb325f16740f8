#include "sim/instrument/VirtualInstrument.h"

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <stdexcept>

#include "orbo/platform/Resource.h"
#include "sim/instrument/IdentityTable.h"
#include "sim/instrument/Instrument.h"
#include "sim/vusb/VirtualDevice.h"

namespace Sim {

namespace {

constexpr int kInterfaceClass = 1;  // "Korvel Generic USB Driver"

// The older operating system its flash holds at start, made at build time
// and linked in with this library.
std::span<const std::uint8_t> OldOsContainer()
{
    const auto bytes = Orbo::Platform::FindResource("BIN", "old-os");
    if (!bytes)
        throw std::runtime_error("the virtual instrument's flash container is not linked in");
    return *bytes;
}

}  // namespace

// The link of the instrument to the virtual bus: one CVirtualDevice, whose
// thread delivers the frames and waits the instrument's delays.
struct CVirtualInstrument::Impl : IInstrumentLink {
    Impl(const std::string& busFolder, const InstrumentSettings& settings)
        : instrument(std::make_unique<CInstrument>(settings, OldOsContainer(), *this)),
          device(busFolder, kInterfaceClass, settings.name)
    {
        device.SetRefuseOpens(settings.held);
        device.SetBulkOutHandler(
            [this](const std::uint8_t* frame, std::size_t size) { instrument->Receive(frame, size); });
    }

    // The device goes first (its thread may be inside the instrument); a
    // wait in progress ends, and a reboot under way plugs nothing back.
    ~Impl() override
    {
        {
            std::lock_guard<std::mutex> lock(waitLock);
            stopping = true;
        }
        wake.notify_all();
        device.Unplug();
    }

    int Connect(const Identity& identity) override
    {
        std::lock_guard<std::mutex> lock(waitLock);
        if (stopping)
            return ESHUTDOWN;
        device.SetControlTable(IdentityTable(identity));
        return device.Plug();
    }
    void Disconnect() override { device.Unplug(); }
    void SendFrame(const std::uint8_t* frame, std::size_t size) override { device.SendBulkIn(frame, size); }
    void SendBulkInError(std::uint32_t error) override { device.SendBulkInError(error); }
    void SendInterruptError(std::uint32_t error) override { device.SendInterruptError(error); }

    // Runs on the device thread; only this instrument waits.
    bool Wait(int milliseconds) override
    {
        std::unique_lock<std::mutex> lock(waitLock);
        wake.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                      [this] { return stopping; });
        return !stopping;
    }

    std::mutex waitLock;
    std::condition_variable wake;
    bool stopping = false;
    std::unique_ptr<CInstrument> instrument;
    // Destroyed before the instrument: its thread calls into it.
    VUsb::CVirtualDevice device;
};

CVirtualInstrument::CVirtualInstrument(std::string busFolder, InstrumentSettings settings)
    : m_impl(std::make_unique<Impl>(busFolder, settings))
{
}

CVirtualInstrument::~CVirtualInstrument() = default;

void CVirtualInstrument::SetLogHandler(LogHandler handler) { m_impl->instrument->SetLogHandler(std::move(handler)); }
int CVirtualInstrument::Plug() { return m_impl->instrument->Plug(); }
void CVirtualInstrument::Unplug() { m_impl->instrument->Unplug(); }
bool CVirtualInstrument::IsPlugged() const { return m_impl->instrument->IsPlugged(); }
std::string CVirtualInstrument::Path() const { return m_impl->device.Path(); }
Mode CVirtualInstrument::CurrentMode() const { return m_impl->instrument->CurrentMode(); }
InstrumentRecord CVirtualInstrument::Record() const { return m_impl->instrument->Record(); }
std::vector<std::uint8_t> CVirtualInstrument::Flash() const { return m_impl->instrument->Flash(); }
DisplayState CVirtualInstrument::Display() const { return m_impl->instrument->Display(); }

}  // namespace Sim
