// Slow and stalled control requests on the in-process bus: they are waited
// on the manager's identification worker of that device alone, so a healthy
// instrument plugged after a slow one is identified and connected while the
// slow one is still being asked.

#include <memory>

#include "DirectBusTest.h"
#include "sim/direct/DirectInstrument.h"
#include "support/EventLoop.h"

namespace EngineTest {

namespace {

using Orbo::Port::EVT_PORT_CONNECTED;
using namespace std::chrono_literals;

// Adds a second port with a window of its own to the base fixture, so that the events of the slow
// and the healthy instrument are counted apart.
class DirectControl : public DirectBusTest {
protected:
    void TearDownUsb() override
    {
        // This port uses the factory that the base class destroys, so it goes before the base
        // teardown, and the instruments go after it. The test calls this after each case and
        // TearDown calls it once more, which is harmless because resetting an empty pointer does
        // nothing.
        m_slowPort.reset();
        DirectBusTest::TearDownUsb();
        m_slow.reset();
        m_healthy.reset();
    }

    std::unique_ptr<Sim::CDirectInstrument> m_slow;
    std::unique_ptr<Sim::CDirectInstrument> m_healthy;
    UsbTest::WindowProbe m_slowWindow;
    std::unique_ptr<Orbo::Port::CPortUSB> m_slowPort;
};

TEST_F(DirectControl, ASlowNeighbourHoldsNoOtherInstrument)
{
    struct Case {
        const char* name;
        int delayMs;
        bool stall;
        bool slowConnects;
    };
    const Case cases[] = {
        {"slow control requests", 100, false, true},
        {"stalled control requests", 0, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The windows live through both cases, so events kept from the first would spoil the
        // counts of the second.
        m_window.seen.clear();
        m_slowWindow.seen.clear();
        Sim::InstrumentSettings slow;
        slow.name = "slow";
        slow.serial = "F5-SLOW";
        slow.controlDelayMs = c.delayMs;
        slow.stallControl = c.stall;
        m_slow = std::make_unique<Sim::CDirectInstrument>(m_bus, slow);
        ASSERT_EQ(m_slow->Plug(), 0);
        // The slow instrument is already plugged when the factory starts, so its identification
        // can be under way before the healthy one appears.
        StartFactory();
        Orbo::USB::DeviceFilter slowFilter(45, 0);
        // Both filters are otherwise the same, so the serial alone keeps each port to its own
        // instrument.
        slowFilter.serial = slow.serial;
        m_slowPort = std::make_unique<Orbo::Port::CPortUSB>(m_factory.get(), slowFilter, &m_slowWindow, false,
                                                            m_portTimings);

        Sim::InstrumentSettings healthy;
        healthy.name = "healthy";
        healthy.serial = "F5-HEALTHY";
        m_healthy = std::make_unique<Sim::CDirectInstrument>(m_bus, healthy);
        ASSERT_EQ(m_healthy->Plug(), 0);
        Orbo::USB::DeviceFilter filter(45, 0);
        filter.serial = healthy.serial;
        StartPort(filter);
        ASSERT_TRUE(FennikTest::RunUntil([&] { return m_window.Count(EVT_PORT_CONNECTED) == 1; }));
        // Checked as soon as the healthy one connects: a count of 1 here would mean that the slow
        // one had finished first and the case had proved nothing.
        EXPECT_EQ(m_slowWindow.Count(EVT_PORT_CONNECTED), 0u)
            << "the healthy instrument waited for the slow one's identification";
        // A slow instrument must still connect in the end. For the stalled one no connection is
        // awaited.
        if (c.slowConnects) {
            EXPECT_TRUE(FennikTest::RunUntil([&] { return m_slowWindow.Count(EVT_PORT_CONNECTED) == 1; }, 20s));
        }
        TearDownUsb();
    }
}

// The refusal comes from the constructor, before anything is plugged.
TEST(DirectInstrument, LeavingAtAControlRequestNeedsTheVirtualBus)
{
    Sim::CDirectBus bus;
    Sim::InstrumentSettings settings;
    settings.leaveOn = Sim::LeaveOnControl{};
    EXPECT_THROW(Sim::CDirectInstrument(bus, settings), std::invalid_argument);
}

}  // namespace

}  // namespace EngineTest
