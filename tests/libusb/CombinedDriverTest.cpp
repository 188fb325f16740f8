// The combined driver: the virtual bus and the libusb backend as one, each
// call going to the backend that the path or handle names, and one change
// descriptor for both.

#include "LibusbFixture.h"

#include <algorithm>
#include <atomic>
#include <poll.h>

#include "orbo/usb/driver/CombinedDriver.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/vusb/VirtualDevice.h"
#include "support/TempFolder.h"

namespace LibusbTest {
namespace {

// A limit of 0ms asks for the state right now without waiting. A timeout and a failed poll both
// come back as false.
bool Readable(int fd, std::chrono::milliseconds limit)
{
    pollfd waiting{fd, POLLIN, 0};
    return poll(&waiting, 1, static_cast<int>(limit.count())) == 1;
}

// Adds a virtual device to the emulated one that the base fixture provides. SetUp plugs in
// neither, so each test decides which devices exist and whether they arrive before or after the
// combined driver.
class CombinedDriverTest : public LibusbDriverTest {
protected:
    void SetUp() override
    {
        LibusbDriverTest::SetUp();
        m_virtual = std::make_unique<VUsb::CVirtualDevice>(m_bus.Path(), 1, "fennik");
        m_virtual->SetControlTable(Sim::IdentityTable(m_identity));
        // The count is atomic because this handler may run on a thread other than the one that
        // compares it.
        m_virtual->SetBulkOutHandler([this](const std::uint8_t*, std::size_t) { ++m_virtualFrames; });
    }
    void TearDown() override
    {
        // The driver goes before the devices it talks to. The virtual device is reset here rather
        // than left to the destructor, because its handler uses m_virtualFrames, which is declared
        // later and would be destroyed first.
        m_combined.reset();
        m_virtual.reset();
        LibusbDriverTest::TearDown();
    }

    // Both backends over this test's bus folder and its emulated bus.
    void Combine(const std::string& busFolder)
    {
        std::string whyNot;
        auto libusb = Drv::CLibusbDriver::Create(whyNot);
        ASSERT_TRUE(libusb) << whyNot;
        m_combined = std::make_unique<Drv::CCombinedDriver>(std::make_unique<Drv::CVirtualBusDriver>(busFolder),
                                                            std::move(libusb));
    }

    std::string DriverTag(Drv::Handle handle)
    {
        // One byte less than the buffer is offered, so at most 63 of the 64 are filled. The clamp
        // on the returned size keeps the string within them even if a driver reports more.
        char tag[64] = {};
        std::size_t returned = 0;
        const int error =
            m_combined->Ioctl(handle, Drv::ControlCode::GetDriverTag, nullptr, 0, tag, sizeof tag - 1, returned);
        // An error becomes text such as "error 9", so a failed call shows up in the caller's
        // comparison instead of passing for an empty tag.
        return error ? "error " + std::to_string(error) : std::string(tag, std::min(returned, sizeof tag - 1));
    }

    // Declared before the virtual device, so the folder outlives it on destruction.
    FennikTest::TempFolder m_bus{"fennik-bus"};
    std::unique_ptr<VUsb::CVirtualDevice> m_virtual;
    std::atomic<int> m_virtualFrames{0};
    std::unique_ptr<Drv::CCombinedDriver> m_combined;
};

TEST_F(CombinedDriverTest, EachPathAndHandleReachesItsOwnBackend)
{
    ASSERT_EQ(m_device->Plug(), 0);
    ASSERT_EQ(m_virtual->Plug(), 0);
    Combine(m_bus.Path());

    std::vector<std::string> paths;
    ASSERT_EQ(m_combined->Enumerate(Drv::InterfaceClass::Generic, paths), 0);
    std::vector<std::string> both{m_device->DevicePath(), m_virtual->Path()};
    // The expected list is sorted and the result is not, so Enumerate itself must merge both
    // backends' paths in sorted order.
    std::sort(both.begin(), both.end());
    ASSERT_EQ(paths, both);

    Drv::Handle real = Drv::InvalidHandle, virtualHandle = Drv::InvalidHandle;
    ASSERT_EQ(m_combined->Open(m_device->DevicePath(), Drv::Access::Data, real), 0);
    ASSERT_EQ(m_combined->Open(m_virtual->Path(), Drv::Access::Data, virtualHandle), 0);
    EXPECT_NE(real, virtualHandle);
    // The number of a handle tells its backend: libusb handles start at LibusbFirstHandle and
    // virtual ones stay below it.
    EXPECT_GE(real, Drv::LibusbFirstHandle);
    EXPECT_LT(virtualHandle, Drv::LibusbFirstHandle);
    // The libusb backend names itself; the virtual device answers its own.
    EXPECT_EQ(DriverTag(real).rfind("KORVLUSB libusb ", 0), 0u) << DriverTag(real);
    EXPECT_EQ(DriverTag(virtualHandle), m_identity.driverTag);

    // A frame on each handle reaches that handle's device only.
    Drv::CCompletionQueue queue;
    ASSERT_EQ(m_combined->Associate(real, queue, 1), 0);
    ASSERT_EQ(m_combined->Associate(virtualHandle, queue, 2), 0);
    const std::vector<std::uint8_t> frame(100, 0x42);
    // The uneven order gives the devices different totals, 2 and 1, so swapped routing cannot
    // pass. Waiting for each completion before the next write ties it to the handle just used.
    for (Drv::Handle handle : {real, virtualHandle, real}) {
        ASSERT_EQ(m_combined->StartWrite(handle, frame.data(), frame.size()), 0);
        Drv::Completion done;
        ASSERT_TRUE(queue.WaitFor(done, 5s));
        EXPECT_EQ(done.handle, handle);
        EXPECT_EQ(done.error, 0);
    }
    // The counts are polled because a write's completion may be seen before the virtual device's
    // handler has run.
    ASSERT_TRUE(WaitFor([&] { return m_device->FramesReceived() == 2 && m_virtualFrames == 1; }))
        << m_device->FramesReceived() << " emulated, " << m_virtualFrames << " virtual";

    // Closing one leaves the other open.
    ASSERT_EQ(m_combined->Close(real), 0);
    // A closed handle is refused by the call itself, with no completion queued.
    EXPECT_EQ(m_combined->StartWrite(real, frame.data(), frame.size()), EBADF);
    EXPECT_EQ(DriverTag(virtualHandle), m_identity.driverTag);
    EXPECT_EQ(m_combined->Close(virtualHandle), 0);
}

TEST_F(CombinedDriverTest, OneChangeDescriptorSignalsForBothBackends)
{
    Combine(m_bus.Path());
    const int notices = m_combined->ChangeNoticeFd();
    ASSERT_GE(notices, 0);
    // Clears whatever creating the driver may have signalled, so that the next notice can be put
    // down to the plug below.
    m_combined->DrainChangeNotices();

    ASSERT_EQ(m_device->Plug(), 0);
    ASSERT_TRUE(Readable(notices, 5000ms)) << "no notice of the emulated device";
    EXPECT_TRUE(m_combined->DrainChangeNotices());
    EXPECT_FALSE(Readable(notices, 0ms)) << "draining left the descriptor readable";

    ASSERT_EQ(m_virtual->Plug(), 0);
    ASSERT_TRUE(Readable(notices, 5000ms)) << "no notice of the virtual device";
    EXPECT_TRUE(m_combined->DrainChangeNotices());
}

TEST_F(CombinedDriverTest, ARefusedBusFolderOrAMissingBackendHidesNothingElse)
{
    ASSERT_EQ(m_device->Plug(), 0);
    // Nothing creates this subfolder, so the virtual backend has no bus to list. Enumerate must
    // still return 0 with the libusb path.
    Combine(m_bus.Path() + "/missing");
    std::vector<std::string> paths;
    ASSERT_EQ(m_combined->Enumerate(Drv::InterfaceClass::Generic, paths), 0);
    EXPECT_EQ(paths, std::vector<std::string>{m_device->DevicePath()});

    // Without the libusb backend its paths and handles are nobody's.
    ASSERT_EQ(m_virtual->Plug(), 0);
    Drv::CCombinedDriver virtualOnly(std::make_unique<Drv::CVirtualBusDriver>(m_bus.Path()), nullptr);
    ASSERT_EQ(virtualOnly.Enumerate(Drv::InterfaceClass::Generic, paths), 0);
    // The vector still holds the emulated device's path from above, so this also requires
    // Enumerate to replace the contents rather than append.
    EXPECT_EQ(paths, std::vector<std::string>{m_virtual->Path()});
    Drv::Handle handle = Drv::InvalidHandle;
    EXPECT_EQ(virtualOnly.Open(m_device->DevicePath(), Drv::Access::Query, handle), EINVAL);
    // An unknown path gives EINVAL, while a handle in the libusb range with no backend behind it
    // gives EBADF.
    EXPECT_EQ(virtualOnly.Close(Drv::LibusbFirstHandle), EBADF);
}

}  // namespace
}  // namespace LibusbTest
