#pragma once

// The virtual Fennik 5 on the virtual USB bus: the instrument's logic
// (CInstrument) served by a CVirtualDevice of interface class 1. Reboots
// unplug, wait the reboot delay on the instrument's own thread and plug in
// again under a fresh name in the target mode.
//
// Every public operation may be called from any thread; the record is read
// under a lock.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/instrument/InstrumentRecord.h"
#include "sim/instrument/InstrumentSettings.h"

namespace Sim {

class CVirtualInstrument {
public:
    // Nothing is plugged before Plug. Its flash holds the older operating
    // system linked in with the library (a valid container whose first
    // image is made to report flashOsVersion / flashOsBuild). Settings are
    // fixed for its life.
    CVirtualInstrument(std::string busFolder, InstrumentSettings settings = {});
    // Unplugs and ends the instrument's threads.
    ~CVirtualInstrument();
    CVirtualInstrument(const CVirtualInstrument&) = delete;
    CVirtualInstrument& operator=(const CVirtualInstrument&) = delete;

    // One line for people about each message received and sent and each
    // thing it did. Set before Plug; called on the instrument's thread,
    // outside its lock.
    using LogHandler = std::function<void(const std::string& line)>;
    void SetLogHandler(LogHandler handler);

    // Plugs in, running the start mode on the first plug and the mode it
    // was in afterwards. 0 or an errno (the bus folder refused).
    int Plug();
    // Unplugs as a cable pulled: no reboot follows.
    void Unplug();
    bool IsPlugged() const;
    // The device path of the current plug; empty while unplugged.
    std::string Path() const;

    Mode CurrentMode() const;
    // What the instrument received and did so far.
    InstrumentRecord Record() const;
    // A copy of the whole flash.
    std::vector<std::uint8_t> Flash() const;
    // The display's last text and progress (cheap, for a live view).
    DisplayState Display() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

}  // namespace Sim
