#pragma once

// The virtual instrument's own logic served on an emulated usbfs device:
// frames from the host go to the instrument on the device's thread, its
// replies and identification go out on the emulated pipes, and its reboots
// unplug the device and plug it under a new address.

#include <condition_variable>
#include <memory>
#include <mutex>

#include "EmulatedDevice.h"
#include "sim/instrument/Instrument.h"

namespace LibusbTest {

class CEmulatedInstrument : public Sim::IInstrumentLink {
public:
    // Flash holds the instrument's start container ("BIN" "old-os"); throws
    // when it is not linked in. Nothing is plugged yet.
    explicit CEmulatedInstrument(int bus, Sim::InstrumentSettings settings = {});
    ~CEmulatedInstrument() override;

    int Connect(const Sim::Identity& identity) override;
    void Disconnect() override;
    void SendFrame(const std::uint8_t* frame, std::size_t size) override;
    void SendBulkInError(std::uint32_t error) override;
    void SendInterruptError(std::uint32_t error) override;
    // Faults of the virtual buses that this emulation does not have: a
    // test that asks for one fails.
    void RefuseWrites() override;
    void HangUp() override;
    void Die() override;
    bool Wait(int milliseconds) override;

    CEmulatedDevice& Device() { return m_device; }
    Sim::CInstrument& Instrument() { return *m_instrument; }

private:
    std::mutex m_lock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::unique_ptr<Sim::CInstrument> m_instrument;
    CEmulatedDevice m_device;  // goes first: its thread calls into the instrument
};

}  // namespace LibusbTest
