#include "sim/direct/DirectInstrument.h"

#include "sim/direct/DirectDevice.h"
#include "sim/instrument/InstrumentHost.h"

#include <stdexcept>

namespace Sim {

namespace {

// The in-process bus answers control requests on the host's calling thread,
// which is the manager's identification worker: a delay or a stall there is
// that device's alone. Leaving at a control request needs a device that can
// die, which this bus's devices cannot.
const InstrumentSettings& Servable(const InstrumentSettings& settings)
{
    if (settings.leaveOn)
        throw std::invalid_argument("leaving at a control request needs the virtual bus");
    return settings;
}

}  // namespace

CDirectInstrument::CDirectInstrument(CDirectBus& bus, InstrumentSettings settings)
    : CServedInstrument(std::make_unique<CInstrumentHost<CDirectDevice>>(bus, Servable(settings)))
{
}

}  // namespace Sim
