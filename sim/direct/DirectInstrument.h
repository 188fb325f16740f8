#pragma once

// The virtual Fennik 5 on the in-process bus (CDirectBus): the same
// instrument as CVirtualInstrument, reached by the bus's own driver instead
// of a bus folder. Reboots unplug, wait the reboot delay on the device's
// thread and plug in again under a fresh path in the target mode.

#include "sim/instrument/InstrumentSettings.h"
#include "sim/instrument/ServedInstrument.h"

namespace Sim {

class CDirectBus;

class CDirectInstrument : public CServedInstrument {
public:
    // Nothing is plugged before Plug; the flash holds the older operating
    // system, as CVirtualInstrument's does. The bus must outlive the
    // instrument. Control delays are waited in full (this bus has no host
    // time limit) and a stalled request times out at once; leaving at a
    // control request is the virtual bus's alone: std::invalid_argument.
    CDirectInstrument(CDirectBus& bus, InstrumentSettings settings = {});
};

}  // namespace Sim
