#pragma once

// A libusb backend and an emulated Fennik 5 identity on a bus of the test's
// own (each test gets a fresh bus number: one testbed serves the process).

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "EmulatedDevice.h"
#include "support/WaitFor.h"
#include "orbo/usb/driver/LibusbDriver.h"
#include "sim/instrument/Identity.h"
#include "sim/instrument/IdentityTable.h"

namespace LibusbTest {

using namespace std::chrono_literals;
namespace Drv = Orbo::USB::Driver;

using FennikTest::WaitFor;

inline int NextBus()
{
    static int bus = 10;
    return ++bus;
}

class LibusbDriverTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestbed();
        m_device = std::make_unique<CEmulatedDevice>(NextBus());
        m_device->SetControlTable(Sim::IdentityTable(m_identity));
    }
    void TearDown() override
    {
        m_driver.reset();
        m_device.reset();
    }

    // Plugs the device, then starts the driver.
    void Start()
    {
        ASSERT_EQ(m_device->Plug(), 0);
        std::string whyNot;
        m_driver = Drv::CLibusbDriver::Create(whyNot);
        ASSERT_TRUE(m_driver) << whyNot;
    }

    Drv::Handle OpenData()
    {
        Drv::Handle handle = Drv::InvalidHandle;
        EXPECT_EQ(m_driver->Open(m_device->DevicePath(), Drv::Access::Data, handle), 0);
        return handle;
    }

    Sim::Identity m_identity;
    std::unique_ptr<CEmulatedDevice> m_device;
    std::unique_ptr<Drv::CLibusbDriver> m_driver;
};

}  // namespace LibusbTest
