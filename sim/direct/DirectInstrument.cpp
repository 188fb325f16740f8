#include "sim/direct/DirectInstrument.h"

#include "sim/direct/DirectDevice.h"
#include "sim/instrument/InstrumentHost.h"

namespace Sim {

// A member, not a base: the device thread calls the host's virtual
// functions until the host's destructor has ended it.
struct CDirectInstrument::Impl {
    template <class Bus>
    Impl(Bus&& bus, const InstrumentSettings& settings) : host(std::forward<Bus>(bus), settings)
    {
    }
    CInstrumentHost<CDirectDevice> host;
};

CDirectInstrument::CDirectInstrument(CDirectBus& bus, InstrumentSettings settings)
    : m_impl(std::make_unique<Impl>(bus, settings))
{
}

CDirectInstrument::~CDirectInstrument() = default;

int CDirectInstrument::Plug() { return m_impl->host.Instrument().Plug(); }
void CDirectInstrument::Unplug() { m_impl->host.Instrument().Unplug(); }
bool CDirectInstrument::IsPlugged() const { return m_impl->host.Instrument().IsPlugged(); }
std::string CDirectInstrument::Path() const { return m_impl->host.GetDevice().Path(); }
Mode CDirectInstrument::CurrentMode() const { return m_impl->host.Instrument().CurrentMode(); }
InstrumentRecord CDirectInstrument::Record() const { return m_impl->host.Instrument().Record(); }
std::vector<std::uint8_t> CDirectInstrument::Flash() const { return m_impl->host.Instrument().Flash(); }
DisplayState CDirectInstrument::Display() const { return m_impl->host.Instrument().Display(); }

}  // namespace Sim
