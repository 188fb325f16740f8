#pragma once

// The virtual instrument as the updater meets it: on a bus folder of the
// test's own, reached through the real driver layer, spoken to with the
// project's own message classes (the talq tests' port and recorders on the
// host side).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Recorder.h"
#include "TestPort.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/instrument/VirtualInstrument.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

namespace SimTest {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;
using Sim::InstrumentSettings;
using Sim::Mode;

using FennikTest::WaitFor;

// One read of the host: a frame, or the error that ended the read.
struct Read {
    int error = 0;
    Bytes frame;
};

class CSimTest : public ::testing::Test {
protected:
    using Handle = Orbo::USB::Driver::Handle;

    void TearDown() override;

    // Makes the instrument and plugs it in.
    Sim::CVirtualInstrument& Start(InstrumentSettings settings = {});
    // The settings of a small update-mode instrument: 8 sectors of 4 KiB.
    static InstrumentSettings SmallUpdateMode();

    // --- the host side
    // Opens the instrument's current plug for data and starts reading.
    void Connect();
    void Disconnect();
    // Vendor request n to the device (0xC0) or interface (0xC1): the
    // little-endian number it answers.
    std::uint32_t Vendor(std::uint8_t request, std::uint8_t requestType = 0xC0, std::uint16_t length = 2);
    // Writes a frame; the next read of the host.
    void Send(const Bytes& frame);
    Read NextRead();
    // Sends the message and hands the reply to the host's protocols;
    // false when no reply came or it was refused.
    bool Ask(Talq::Port::CMsgBase& msg);
    // The result of the last IT acknowledgement the host took.
    std::uint32_t LastAckResult() const;
    // Waits for the instrument to come back after a reboot, plugged under
    // another name than `oldPath`, and connects to it.
    void Reconnect(const std::string& oldPath);

    // Erases the sectors, then sends data to memory at address in blocks
    // of `block` bytes; the result of each step, 0 when all went well.
    std::uint32_t Erase(std::uint32_t first, std::uint32_t count);
    std::uint32_t Transfer(int memory, std::uint32_t address, const Bytes& data,
                           std::optional<std::uint16_t> checksum = std::nullopt,
                           std::size_t block = 49152 - 22);

    FennikTest::TempFolder m_bus{"fennik-sim"};
    std::unique_ptr<Sim::CVirtualInstrument> m_instrument;

    Orbo::USB::Driver::CVirtualBusDriver m_driver{m_bus.Path()};
    Orbo::USB::Driver::CCompletionQueue m_queue;
    Handle m_handle = Orbo::USB::Driver::InvalidHandle;
    Bytes m_readBuffer = Bytes(49152);

    TalqTest::CTestPort m_port;
    TalqTest::CCtrlRecorder m_ctrl{&m_port};
    TalqTest::CITRecorder m_it{&m_port, 3u};
    TalqTest::CUIRecorder m_ui{&m_port};
};

}  // namespace SimTest
