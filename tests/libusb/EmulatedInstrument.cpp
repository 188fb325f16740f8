/*
 * Connects an instrument's own logic to an emulated USB device, passing the host's frames in and
 * the instrument's plugs, replies and errors out. Errors cross as plain errno numbers. The
 * destructor ends a running Wait before it unplugs the device, through a flag that both sides read
 * and write under one lock.
 */
#include "EmulatedInstrument.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>

#include <gtest/gtest.h>

#include "orbo/platform/Resource.h"
#include "sim/instrument/IdentityTable.h"

namespace LibusbTest {

CEmulatedInstrument::CEmulatedInstrument(int bus, Sim::InstrumentSettings settings) : m_device(bus)
{
    const auto flash = Orbo::Platform::FindResource("BIN", "old-os");
    if (!flash)
        throw std::runtime_error("the virtual instrument's flash container is not linked in");
    // The instrument comes before the frame handler, which uses m_instrument without a null check.
    m_instrument = std::make_unique<Sim::CInstrument>(std::move(settings), *flash, *this);
    m_device.SetFrameHandler(
        [this](const std::uint8_t* frame, std::size_t size) { m_instrument->Receive(frame, size); });
}

CEmulatedInstrument::~CEmulatedInstrument()
{
    {
        // Setting the flag under the lock keeps a Wait that has just tested it from missing the
        // wake-up.
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_device.Unplug();
}

int CEmulatedInstrument::Connect(const Sim::Identity& identity)
{
    // The table may change only while unplugged, so it goes in before Plug.
    m_device.SetControlTable(Sim::IdentityTable(identity));
    return m_device.Plug();
}

void CEmulatedInstrument::Disconnect()
{
    m_device.Unplug();
}

void CEmulatedInstrument::SendFrame(const std::uint8_t* frame, std::size_t size)
{
    m_device.SendBulkIn(frame, size);
}

void CEmulatedInstrument::SendBulkInError(std::uint32_t error)
{
    m_device.SendBulkInError(static_cast<int>(error));
}

void CEmulatedInstrument::SendInterruptError(std::uint32_t error)
{
    m_device.SendInterruptError(static_cast<int>(error));
}

void CEmulatedInstrument::RefuseWrites()
{
    ADD_FAILURE() << "the emulated device cannot refuse writes";
}

void CEmulatedInstrument::HangUp()
{
    ADD_FAILURE() << "the emulated device cannot hang up without leaving";
}

void CEmulatedInstrument::Die()
{
    ADD_FAILURE() << "the emulated device has no socket to leave behind";
}

bool CEmulatedInstrument::Wait(int milliseconds)
{
    std::unique_lock<std::mutex> lock(m_lock);
    // A negative time counts as 0: Wait(-5) just reports whether the link is stopping.
    m_wake.wait_for(lock, std::chrono::milliseconds(std::max(milliseconds, 0)), [this] { return m_stopping; });
    return !m_stopping;
}

}  // namespace LibusbTest
