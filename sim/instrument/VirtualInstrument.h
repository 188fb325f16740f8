#pragma once

// The virtual Fennik 5 on the virtual USB bus: the instrument's logic
// (CInstrument) served by a CVirtualDevice of interface class 1. Reboots
// unplug, wait the reboot delay on the device's thread and plug in again
// under a fresh name in the target mode.

#include <string>

#include "sim/instrument/InstrumentSettings.h"
#include "sim/instrument/ServedInstrument.h"

namespace Sim {

class CVirtualInstrument : public CServedInstrument {
public:
    // Nothing is plugged before Plug. Its flash holds the older operating
    // system linked in with the library (a valid container whose first
    // image is made to report flashOsVersion / flashOsBuild). Settings are
    // fixed for its life.
    CVirtualInstrument(std::string busFolder, InstrumentSettings settings = {});
};

}  // namespace Sim
