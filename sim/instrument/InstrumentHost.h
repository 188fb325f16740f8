#pragma once

// The instrument's logic (CInstrument) served by one device of a bus: the
// link of the virtual Fennik 5 to the virtual bus (VUsb::CVirtualDevice)
// and to the in-process bus (CDirectDevice), which offer the same device
// operations. The device's thread delivers the frames and waits the
// instrument's delays.

#include <chrono>
#include <condition_variable>
#include <cerrno>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <utility>

#include "orbo/usb/driver/DriverTypes.h"
#include "sim/instrument/IdentityTable.h"
#include "sim/instrument/Instrument.h"
#include "sim/instrument/InstrumentLink.h"
#include "sim/instrument/InstrumentSettings.h"
#include "sim/instrument/ServedInstrument.h"

namespace Sim {

// The older operating system its flash holds at start, made at build time
// and linked in with the host library. Throws when it is missing.
std::span<const std::uint8_t> OldOsContainer();

template <class Device>
class CInstrumentHost final : public IInstrumentLink, public IInstrumentHost {
public:
    // The device is made on `bus` (a bus folder, or a CDirectBus) as an
    // interface of the settings' class ("Korvel Generic USB Driver" unless
    // told otherwise).
    template <class Bus>
    CInstrumentHost(Bus&& bus, const InstrumentSettings& settings)
        : m_instrument(std::make_unique<CInstrument>(settings, OldOsContainer(), *this)),
          m_device(std::forward<Bus>(bus), settings.interfaceClass, settings.name)
    {
        m_device.SetRefuseOpens(settings.held);
        m_device.SetBulkOutHandler(
            [this](const std::uint8_t* frame, std::size_t size) { m_instrument->Receive(frame, size); });
        // The instrument sees its control requests where the device can
        // delay, stall and (on a device that can die) leave at them.
        if constexpr (kControlHooks) {
            using Orbo::USB::Driver::ControlCode::ControlTransfer;
            using Orbo::USB::Driver::SetupPacketSize;
            m_device.SetIoctlHandler([this](std::uint32_t code, const std::uint8_t* input, std::size_t size,
                                            std::uint32_t, VUsb::IoctlReply& reply) {
                if (code != ControlTransfer || size < SetupPacketSize || m_instrument->AnswerControl(input))
                    return false;  // the control table answers
                reply.silent = true;
                return true;
            });
        }
        if constexpr (kControlFaults) {
            using Orbo::USB::Driver::ControlCode::ControlTransfer;
            using Orbo::USB::Driver::SetupPacketSize;
            m_device.SetAnsweredHandler([this](std::uint32_t code, const std::uint8_t* input, std::size_t size) {
                if (code == ControlTransfer && size >= SetupPacketSize)
                    m_instrument->ControlAnswered(input);
            });
        }
    }

    // The device can delay and stall a control request.
    static constexpr bool kControlHooks = requires(Device& device) { device.SetIoctlHandler(nullptr); };
    // The device can leave at a control request, and die.
    static constexpr bool kControlFaults = requires(Device& device) { device.Die(); };

    // The device goes first (its thread may be inside the instrument); a
    // wait in progress ends, and a reboot under way plugs nothing back.
    ~CInstrumentHost() override
    {
        {
            std::lock_guard<std::mutex> lock(m_waitLock);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_device.Unplug();
    }

    CInstrument& Instrument() override { return *m_instrument; }
    const CInstrument& Instrument() const override { return *m_instrument; }
    std::string Path() const override { return m_device.Path(); }

    int Connect(const Identity& identity) override
    {
        std::lock_guard<std::mutex> lock(m_waitLock);
        if (m_stopping)
            return ECANCELED;
        m_device.SetControlTable(IdentityTable(identity));
        return m_device.Plug();
    }
    void Disconnect() override { m_device.Unplug(); }
    void SendFrame(const std::uint8_t* frame, std::size_t size) override { m_device.SendBulkIn(frame, size); }
    void SendBulkInError(std::uint32_t error) override { m_device.SendBulkInError(error); }
    void SendInterruptError(std::uint32_t error) override { m_device.SendInterruptError(error); }
    void RefuseWrites() override { m_device.RefuseWrites(); }
    void HangUp() override { m_device.HangUp(); }
    void Die() override
    {
        if constexpr (kControlFaults)
            m_device.Die();
        else
            m_device.Unplug();  // not reached: such a host refuses the settings
    }

    // Runs on the device thread; only this instrument waits.
    bool Wait(int milliseconds) override
    {
        std::unique_lock<std::mutex> lock(m_waitLock);
        m_wake.wait_for(lock, std::chrono::milliseconds(milliseconds > 0 ? milliseconds : 0),
                        [this] { return m_stopping; });
        return !m_stopping;
    }

private:

    std::mutex m_waitLock;
    std::condition_variable m_wake;
    bool m_stopping = false;
    std::unique_ptr<CInstrument> m_instrument;
    // Destroyed before the instrument: its thread calls into it.
    Device m_device;
};

}  // namespace Sim
