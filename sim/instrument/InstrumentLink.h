#pragma once

// What the instrument's logic (CInstrument) needs of whatever serves it:
// the virtual bus now, an emulated USB device later. The instrument calls
// these on the thread that called it, never while it holds its own lock, so
// a link may call back into the instrument.

#include <cstddef>
#include <cstdint>

#include "sim/instrument/Identity.h"

namespace Sim {

class IInstrumentLink {
public:
    virtual ~IInstrumentLink() = default;

    // Puts the instrument on the bus, answering identification as `identity`
    // says, under a name not used before. 0 or an errno.
    virtual int Connect(const Identity& identity) = 0;
    // Takes it off the bus: every open handle ends.
    virtual void Disconnect() = 0;

    // One frame to the host (a completed bulk read).
    virtual void SendFrame(const std::uint8_t* frame, std::size_t size) = 0;
    // The host's next bulk read, or its next interrupt read, fails with
    // this error.
    virtual void SendBulkInError(std::uint32_t error) = 0;
    virtual void SendInterruptError(std::uint32_t error) = 0;
    // From now on the host's writes fail at once; the instrument stays on
    // the bus and can still send.
    virtual void RefuseWrites() = 0;
    // Ends the host's open handle as a dead process would, without leaving
    // the bus.
    virtual void HangUp() = 0;

    // Ends every connection and stops serving as a device whose process
    // died: its name stays on the bus, and connecting to it is refused.
    virtual void Die() = 0;

    // Waits (a reboot, an erase). False when the instrument is being shut
    // down: the caller stops what it was doing.
    virtual bool Wait(int milliseconds) = 0;
};

}  // namespace Sim
