#include "sim/instrument/VirtualInstrument.h"

#include "sim/instrument/InstrumentHost.h"
#include "sim/vusb/VirtualDevice.h"

namespace Sim {

// A member, not a base: the device thread calls the host's virtual
// functions until the host's destructor has ended it.
struct CVirtualInstrument::Impl {
    template <class Bus>
    Impl(Bus&& bus, const InstrumentSettings& settings) : host(std::forward<Bus>(bus), settings)
    {
    }
    CInstrumentHost<VUsb::CVirtualDevice> host;
};

CVirtualInstrument::CVirtualInstrument(std::string busFolder, InstrumentSettings settings)
    : m_impl(std::make_unique<Impl>(busFolder, settings))
{
}

CVirtualInstrument::~CVirtualInstrument() = default;

void CVirtualInstrument::SetLogHandler(LogHandler handler) { m_impl->host.Instrument().SetLogHandler(std::move(handler)); }
int CVirtualInstrument::Plug() { return m_impl->host.Instrument().Plug(); }
void CVirtualInstrument::Unplug() { m_impl->host.Instrument().Unplug(); }
bool CVirtualInstrument::IsPlugged() const { return m_impl->host.Instrument().IsPlugged(); }
std::string CVirtualInstrument::Path() const { return m_impl->host.GetDevice().Path(); }
Mode CVirtualInstrument::CurrentMode() const { return m_impl->host.Instrument().CurrentMode(); }
InstrumentRecord CVirtualInstrument::Record() const { return m_impl->host.Instrument().Record(); }
std::vector<std::uint8_t> CVirtualInstrument::Flash() const { return m_impl->host.Instrument().Flash(); }
DisplayState CVirtualInstrument::Display() const { return m_impl->host.Instrument().Display(); }

}  // namespace Sim
