#pragma once

// What the driver-layer and virtual-bus tests share: a bus folder of the
// test's own, a count of the process's descriptors and threads, and small
// waits for what worker threads do.

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/vusb/ControlTable.h"
#include "sim/vusb/VirtualDevice.h"
#include "support/ProcessResources.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace DriverTest {

using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

using CBusFolder = FennikTest::TempFolder;
using FennikTest::CountEntries;
using Resources = FennikTest::ProcessResources;

using FennikTest::WaitFor;

// The next completion of a queue, or a failed test.
inline Orbo::USB::Driver::Completion Next(Orbo::USB::Driver::CCompletionQueue& queue)
{
    Orbo::USB::Driver::Completion completion;
    EXPECT_TRUE(queue.WaitFor(completion, 5s)) << "no completion came";
    return completion;
}

inline Bytes Frame(std::size_t size, std::uint8_t seed)
{
    Bytes frame(size);
    for (std::size_t i = 0; i < size; ++i)
        frame[i] = static_cast<std::uint8_t>(seed + i * 7);
    return frame;
}

// A device that answers identification the way an instrument does.
inline VUsb::CControlTable InstrumentTable()
{
    namespace Code = Orbo::USB::Driver::ControlCode;
    using Table = VUsb::CControlTable;
    Table table;
    const std::string tag = "KORVLUSB 3.02";
    table.SetCode(Code::GetDriverTag, Bytes(tag.begin(), tag.end()));
    table.SetCode(Code::GetManufacturerStringIndex, {1});
    table.SetCode(Code::GetProductStringIndex, {2});
    table.SetCode(Code::GetThirdStringIndex, {3});
    table.SetCode(Code::GetInterfaceStringIndex, {4});
    table.SetCode(Code::GetInterfaceNumber, Table::U16(0));
    table.SetRequest(0x80, 6, 0x0100, 0,
                     {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x0B, 0x2E, 45, 0, 0, 1, 1, 2, 3, 1});
    table.SetString(1, "Korvel Audio AB");
    table.SetString(2, "Fennik 5");
    table.SetString(3, "Serial 0001");
    table.SetString(4, "Control");
    table.SetRequest(0xC0, 4, 0, 0, Table::U16(312));
    table.SetRequest(0xC0, 8, 0, 0, Table::U32(49152));
    table.SetRequest(0xC1, 9, 0, 0, Table::U16(0));
    return table;
}

// The toolkit keeps a descriptor of its own for good once a loop has run:
// let that happen before counting.
inline void WarmUpToolkitLoop()
{
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopActivator active(loop.get());
    loop->DispatchTimeout(0);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

// Each test: a bus folder of its own, a driver on it, devices plugged by
// the test, and at the end no descriptor or thread more than before.
class CDriverTest : public ::testing::Test {
protected:
    using Access = Orbo::USB::Driver::Access;
    using Handle = Orbo::USB::Driver::Handle;
    using Operation = Orbo::USB::Driver::Operation;

    void SetUp() override
    {
        WarmUpToolkitLoop();
        m_before = Resources::Now();
        m_driver = std::make_unique<Orbo::USB::Driver::CVirtualBusDriver>(m_bus.Path());
    }

    void TearDown() override
    {
        m_devices.clear();
        m_driver.reset();
        // A thread that was joined may linger in /proc for a moment.
        EXPECT_TRUE(WaitFor([&] { return Resources::Now() == m_before; }, 2s))
            << "before: " << m_before << "; after: " << Resources::Now();
    }

    VUsb::CVirtualDevice& AddDevice(int interfaceClass, const std::string& name,
                                    VUsb::CControlTable table = InstrumentTable())
    {
        m_devices.push_back(std::make_unique<VUsb::CVirtualDevice>(m_bus.Path(), interfaceClass, name));
        m_devices.back()->SetControlTable(std::move(table));
        return *m_devices.back();
    }

    VUsb::CVirtualDevice& Plug(int interfaceClass, const std::string& name,
                               VUsb::CControlTable table = InstrumentTable())
    {
        VUsb::CVirtualDevice& device = AddDevice(interfaceClass, name, std::move(table));
        EXPECT_EQ(device.Plug(), 0);
        return device;
    }

    // Opens a device for data, its completions keyed 7 to the test's queue.
    Handle OpenData(const VUsb::CVirtualDevice& device)
    {
        Handle handle = Orbo::USB::Driver::InvalidHandle;
        EXPECT_EQ(m_driver->Open(device.Path(), Access::Data, handle), 0);
        EXPECT_EQ(m_driver->Associate(handle, m_queue, 7), 0);
        return handle;
    }

    CBusFolder m_bus;
    Resources m_before;
    Orbo::USB::Driver::CCompletionQueue m_queue;
    std::unique_ptr<Orbo::USB::Driver::CVirtualBusDriver> m_driver;
    std::vector<std::unique_ptr<VUsb::CVirtualDevice>> m_devices;
};

}  // namespace DriverTest
