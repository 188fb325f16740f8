#pragma once

// The virtual Fennik 5 as tests and programs see it, whichever bus serves
// it (CVirtualInstrument on the virtual bus, CDirectInstrument on the
// in-process bus): its plug, its state and what it received and did.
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

class CInstrument;

// The instrument's logic and the device that serves it (CInstrumentHost).
class IInstrumentHost {
public:
    virtual ~IInstrumentHost() = default;
    virtual CInstrument& Instrument() = 0;
    virtual const CInstrument& Instrument() const = 0;
    // The device path of the current plug; empty while unplugged.
    virtual std::string Path() const = 0;
};

class CServedInstrument {
public:
    // Unplugs and ends the device's thread.
    ~CServedInstrument();
    CServedInstrument(const CServedInstrument&) = delete;
    CServedInstrument& operator=(const CServedInstrument&) = delete;

    // One line for people about each message received and sent and each
    // thing it did. Set before Plug; called on the device's thread, outside
    // the instrument's lock.
    using LogHandler = std::function<void(const std::string& line)>;
    void SetLogHandler(LogHandler handler);

    // Plugs in, running the start mode on the first plug and the mode it
    // was in afterwards. 0 or an errno (the bus refused).
    int Plug();
    // Unplugs as a cable pulled: no reboot follows.
    void Unplug();
    bool IsPlugged() const;
    // Ends the updater's open handle as if the instrument's process had
    // died, while its socket stays on the bus.
    void HangUp();
    // The device path of the current plug; empty while unplugged.
    std::string Path() const;

    Mode CurrentMode() const;
    // What the instrument received and did so far.
    InstrumentRecord Record() const;
    // A copy of the whole flash.
    std::vector<std::uint8_t> Flash() const;
    // The display's last text and progress (cheap, for a live view).
    DisplayState Display() const;

protected:
    explicit CServedInstrument(std::unique_ptr<IInstrumentHost> host);

private:
    std::unique_ptr<IInstrumentHost> m_host;
};

}  // namespace Sim
