/*
 * Forwards calls through the owned host to the instrument's logic; only the path is asked of the
 * host itself, which gets it from its device.
 */
#include "sim/instrument/ServedInstrument.h"

#include "sim/instrument/Instrument.h"

namespace Sim {

// Takes sole ownership; the host must not be null, since the forwarders dereference it unchecked.
CServedInstrument::CServedInstrument(std::unique_ptr<IInstrumentHost> host) : m_host(std::move(host)) {}

// Destroying the host does the unplugging: CInstrumentHost sets its stop flag, ends a wait in
// progress, then unplugs the device.
CServedInstrument::~CServedInstrument() = default;

void CServedInstrument::SetLogHandler(LogHandler handler) { m_host->Instrument().SetLogHandler(std::move(handler)); }
int CServedInstrument::Plug() { return m_host->Instrument().Plug(); }
void CServedInstrument::Unplug() { m_host->Instrument().Unplug(); }
void CServedInstrument::HangUp() { m_host->Instrument().HangUp(); }
bool CServedInstrument::IsPlugged() const { return m_host->Instrument().IsPlugged(); }
std::string CServedInstrument::Path() const { return m_host->Path(); }
Mode CServedInstrument::CurrentMode() const { return m_host->Instrument().CurrentMode(); }
InstrumentRecord CServedInstrument::Record() const { return m_host->Instrument().Record(); }
std::vector<std::uint8_t> CServedInstrument::Flash() const { return m_host->Instrument().Flash(); }
DisplayState CServedInstrument::Display() const { return m_host->Instrument().Display(); }

}  // namespace Sim
