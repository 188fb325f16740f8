#include "sim/direct/DirectInstrument.h"

#include "sim/direct/DirectDevice.h"
#include "sim/instrument/InstrumentHost.h"

namespace Sim {

CDirectInstrument::CDirectInstrument(CDirectBus& bus, InstrumentSettings settings)
    : CServedInstrument(std::make_unique<CInstrumentHost<CDirectDevice>>(bus, settings))
{
}

}  // namespace Sim
