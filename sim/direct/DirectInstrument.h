#pragma once

// The virtual Fennik 5 on the in-process bus (CDirectBus): the same
// instrument as CVirtualInstrument, reached by the bus's own driver instead
// of a bus folder. Reboots unplug, wait the reboot delay on the device's
// thread and plug in again under a fresh path in the target mode.
//
// Every public operation may be called from any thread. The bus must
// outlive the instrument.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/instrument/InstrumentRecord.h"
#include "sim/instrument/InstrumentSettings.h"

namespace Sim {

class CDirectBus;

class CDirectInstrument {
public:
    // Nothing is plugged before Plug; the flash holds the older operating
    // system, as CVirtualInstrument's does.
    CDirectInstrument(CDirectBus& bus, InstrumentSettings settings = {});
    // Unplugs and ends the device's thread.
    ~CDirectInstrument();
    CDirectInstrument(const CDirectInstrument&) = delete;
    CDirectInstrument& operator=(const CDirectInstrument&) = delete;

    int Plug();
    void Unplug();
    bool IsPlugged() const;
    std::string Path() const;

    Mode CurrentMode() const;
    InstrumentRecord Record() const;
    std::vector<std::uint8_t> Flash() const;
    DisplayState Display() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Sim
