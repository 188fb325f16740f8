#pragma once

// A device factory and a USB port on an in-process bus of the test's own,
// for the engine's tests where the virtual bus is missing (Windows), in a
// loop of the test's own.

#include <memory>

#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include "../usb/TestTimings.h"
#include "../usb/WindowProbe.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "sim/direct/DirectBus.h"

namespace EngineTest {

class DirectBusTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Subclasses end here what they made, before the loop goes.
    virtual void TearDownUsb();

    void StartFactory();
    void StartPort(const Orbo::USB::DeviceFilter& filter = Orbo::USB::DeviceFilter(45, 0));

    // Outlives everything on it.
    Sim::CDirectBus m_bus;
    Orbo::USB::UsbManTimings m_timings = UsbTest::QuickTimings();
    Orbo::Port::PortUsbTimings m_portTimings = UsbTest::QuickPortTimings();
    UsbTest::WindowProbe m_window;
    std::unique_ptr<Orbo::USB::CFactory> m_factory;
    std::unique_ptr<Orbo::Port::CPortUSB> m_port;

private:
    std::unique_ptr<wxEventLoopBase> m_loop;
    wxEventLoopBase* m_previousLoop = nullptr;
};

}  // namespace EngineTest
