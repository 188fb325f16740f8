#include "sim/direct/DirectInstrument.h"

#include "sim/direct/DirectDevice.h"
#include "sim/instrument/InstrumentHost.h"

#include <stdexcept>

namespace Sim {

namespace {

// The in-process bus answers control requests on the host's own thread:
// a delay, a stall or a leave there would be the host's, not the device's.
const InstrumentSettings& Servable(const InstrumentSettings& settings)
{
    if (settings.controlDelayMs > 0 || settings.stallControl || settings.leaveOn)
        throw std::invalid_argument("control delays, stalls and leaving at a control request need the virtual bus");
    return settings;
}

}  // namespace

CDirectInstrument::CDirectInstrument(CDirectBus& bus, InstrumentSettings settings)
    : CServedInstrument(std::make_unique<CInstrumentHost<CDirectDevice>>(bus, Servable(settings)))
{
}

}  // namespace Sim
