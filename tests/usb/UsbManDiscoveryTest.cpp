// The manager's discovery and identification against scripted devices.

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include <map>

#include "NoDacOverride.h"
#include "UsbManFixture.h"
#include "orbo/usb/ResultText.h"
#include "orbo/usb/driver/VirtualBusDriver.h"

namespace UsbTest {
namespace {

namespace Code = Orbo::USB::Driver::ControlCode;
using Orbo::USB::CUSBDeviceInfo;

TEST_F(ManagerTest, DeviceThatAnswersEverythingIsAnnouncedOnceWithItsRecord)
{
    AddDevice(1, "fennik").Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));
    // One count of 'A' right after the first arrival would not show a repeat, so a further full
    // scan passes before the notices are counted.
    ASSERT_TRUE(ScanAgain());  // a later scan announces it no second time

    ASSERT_EQ(m_notices.Count('A'), 1u);
    EXPECT_EQ(m_notices.Notices()[0].slot, 0);
    const CUSBDeviceInfo* info = m_man->GetDeviceInfo(0);
    // An ASSERT, since every check below reads through the pointer. GetDeviceInfo gives null for a
    // slot that holds no identified device.
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->productName, "Fennik 5");
    EXPECT_EQ(info->productId, 45);
    EXPECT_EQ(info->vendorId, 0x2E0B);
    EXPECT_EQ(info->kind, 0);
    EXPECT_EQ(info->manufacturer, "Korvel");
    EXPECT_EQ(info->interfaceName, "Fennik 5 Control");
    EXPECT_EQ(info->thirdString, "F5-000123");
    EXPECT_EQ(info->unitName, "Fennik 5 Main Unit");
    EXPECT_EQ(info->interfaceNumber, 0);
    EXPECT_EQ(info->maxMessageSize, 49152u);
    EXPECT_EQ(info->osVersion, 312);
    EXPECT_EQ(info->osBuild, 208);
    EXPECT_EQ(info->imageType, 0);
    EXPECT_EQ(info->buildType, 0);
    EXPECT_EQ(info->hardwareRevision, 3);
    EXPECT_EQ(info->request0Value, 0x0101);
    EXPECT_TRUE(info->eventCapable);
    EXPECT_FALSE(info->foreignDriver);
    EXPECT_FALSE(info->inUseByOther);
    EXPECT_EQ(info->slot, 0);
    // Being announced does not open the device: a port is opened only by a separate OpenPort call.
    EXPECT_FALSE(m_man->IsOpen(0));
}

TEST_F(ManagerTest, DevicePluggedLaterIsFoundThroughTheChangeNotice)
{
    StartManager();
    // The device must not be on the bus when the first scan lists it, or that scan would find it
    // and the change notice would go untested.
    ASSERT_TRUE(RunUntil([&] { return m_driver->deviceLists.load() >= 1; }));  // the first scan
    EXPECT_EQ(m_notices.Count('A'), 0u);

    Identity id;
    // Differs from the 312 that the default table answers, so the check at the end shows the
    // record came from this device's own replies.
    id.osVersion = 401;
    AddDevice(1, "late", DeviceTable(id)).Plug();
    ASSERT_TRUE(WaitFor('A', 1));
    EXPECT_EQ(m_man->GetDeviceInfo(0)->osVersion, 401);
}

TEST_F(ManagerTest, RequestsAreAskedAsIdentificationGivesThem)
{
    // Every request once, the string fetches in three steps.
    std::vector<std::pair<uint32_t, Bytes>> asked;
    // The handler appends on the device's thread while the test reads on its own, so both take
    // this lock around the list.
    std::mutex lock;
    auto& device = AddDevice(1, "fennik");
    device.SetIoctlHandler([&](uint32_t code, const uint8_t* input, size_t size, uint32_t,
                               VUsb::IoctlReply&) {
        std::lock_guard<std::mutex> guard(lock);
        asked.emplace_back(code, Bytes(input, input + size));
        // False leaves the answer to the control table, so the handler only listens and
        // identification runs as it would without it.
        return false;
    });
    device.Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));

    std::lock_guard<std::mutex> guard(lock);
    std::vector<std::string> seen;
    for (const auto& [code, input] : asked) {
        char text[64];
        // Eight input bytes are a USB setup packet: request type, request, then value, index and
        // length as little-endian words. The bytes 80 06 00 01 00 00 12 00 give value 0x00 | 0x01
        // << 8 = 0x0100 and length 0x12, so the text is "80 06 0100 0000 18". Every other request
        // is shown by its code alone.
        if (code == Code::ControlTransfer && input.size() == 8)
            std::snprintf(text, sizeof text, "%02X %02X %04X %04X %d", input[0], input[1],
                          input[2] | input[3] << 8, input[4] | input[5] << 8,
                          input[6] | input[7] << 8);
        else
            std::snprintf(text, sizeof text, "code %06X", code);
        seen.push_back(text);
    }
    // A string takes three steps: ask the driver for its index, read 2 bytes to learn the
    // descriptor's length, then read that length. The length is two header bytes plus two per
    // UTF-16 unit: "Korvel" gives 2 + 6 * 2 = 14, "Fennik 5" 18, "Fennik 5 Control" 34 and
    // "F5-000123" 20. A changed name in the default identity therefore changes these numbers too.
    const std::vector<std::string> expected = {
        "code 222080",                                                            // driver tag
        "80 06 0100 0000 18",                                                     // device
        "code 2220C0", "80 06 0301 0409 2", "80 06 0301 0409 14",                 // manufacturer
        "code 2220C4", "80 06 0302 0409 2", "80 06 0302 0409 18",                 // product
        "code 2220CC", "80 06 0304 0409 2", "80 06 0304 0409 34",                 // interface
        "code 2220D0",                                                            // interface no.
        "C1 09 0000 0000 2", "C0 08 0000 0000 4",                                 // kind, max
        "code 2220C8", "80 06 0303 0409 2", "80 06 0303 0409 20",                 // third string
        "C0 04 0000 0000 2", "C0 05 0000 0000 2", "C0 02 0000 0000 2",
        "C0 03 0000 0000 2", "C0 01 0000 0000 2", "C0 00 0000 0000 2",
        "C1 06 0000 0000 255",                                                    // unit name
    };
    // Compares the whole list, so an added, repeated or reordered request fails as surely as a
    // lost one.
    EXPECT_EQ(seen, expected);
}

// A foreign driver tag: announced with the defaults of its driver kind and
// asked nothing after the tag.
struct KindCase {
    // The only input of a case: it goes to AddDevice as the device's interface class. The other
    // fields are what the record must then hold, as the driver tag is the same in every case.
    int interfaceClass;
    const char* productName;
    const char* interfaceName;
    int productId;
    bool eventCapable;
};

// Joins the manager fixture with the parameter, so each case runs with a bus, a manager and a
// notice list of its own.
class ForeignDriverTest : public ManagerTest, public testing::WithParamInterface<KindCase> {};

TEST_P(ForeignDriverTest, AnnouncedWithDefaultsAndNoControlRequest)
{
    const KindCase& c = GetParam();
    Identity id;
    // Replaces only the tag. The table still has answers for the other requests, so a record with
    // default values shows that they were not asked, not that they failed.
    id.driverTag = "WINUSB";
    // Atomic because the device's thread counts while the test's thread reads.
    std::atomic<int> ioctls{0};
    auto& device = AddDevice(c.interfaceClass, "other", DeviceTable(id));
    device.SetIoctlHandler([&](uint32_t, const uint8_t*, size_t, uint32_t, VUsb::IoctlReply&) {
        ++ioctls;
        return false;
    });
    device.Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));

    EXPECT_EQ(ioctls.load(), 1);  // GetDriverTag only
    const CUSBDeviceInfo* info = m_man->GetDeviceInfo(0);
    EXPECT_TRUE(info->foreignDriver);
    EXPECT_EQ(info->productName, c.productName);
    EXPECT_EQ(info->interfaceName, c.interfaceName);
    EXPECT_EQ(info->productId, c.productId);
    EXPECT_EQ(info->eventCapable, c.eventCapable);
    // Vendor and manufacturer are filled in although nothing was asked: they belong to the
    // defaults for a foreign driver. The values below stand for what only a request could have
    // told.
    EXPECT_EQ(info->vendorId, 0x2E0B);
    EXPECT_EQ(info->manufacturer, "Korvel Audio AB");
    EXPECT_EQ(info->unitName, "(unknown)");
    EXPECT_EQ(info->thirdString, "(unknown)");
    EXPECT_EQ(info->kind, -1);
    EXPECT_EQ(info->osVersion, 0xFFFF);
    EXPECT_EQ(info->interfaceNumber, 0xFFFF);
    EXPECT_EQ(info->maxMessageSize, 0u);
}

INSTANTIATE_TEST_SUITE_P(
    DriverKinds, ForeignDriverTest,
    testing::Values(KindCase{1, "Korvel Generic USB Driver", "Control", 3, false},
                    KindCase{2, "Korvel Generic Trace USB Driver", "Trace", 0xFFFF, true},
                    KindCase{3, "Tarsel Vintra", "Control", 2, true},
                    KindCase{4, "Tarsel Sonda", "Control", 1, false}));

TEST_F(ManagerTest, TraceDeviceWithoutDescriptorKeepsItsDefaultsSilently)
{
    Identity id;
    VUsb::CControlTable table = DeviceTable(id);
    // Takes away the answer to the device descriptor request, "80 06 0100 0000 18" in the list of
    // requests above, which would have given the product and vendor ids.
    table.RemoveRequest(0x80, 6, 0x0100, 0);
    // With no index for the interface name, its two string reads have nothing to ask for and the
    // name stays at the default of its class.
    table.SetCodeError(Code::GetInterfaceStringIndex, EPIPE);
    AddDevice(2, "trace", table).Plug();
    StartManager();
    // No arrival notice will come to wait for, so the test polls until the slot has its record.
    ASSERT_TRUE(RunUntil([&] { return m_man->GetDeviceInfo(0) != nullptr; }));
    ASSERT_TRUE(ScanAgain());

    // A request went unanswered: it keeps its slot, unannounced.
    EXPECT_EQ(m_notices.Count('A'), 0u);
    const CUSBDeviceInfo* info = m_man->GetDeviceInfo(0);
    EXPECT_EQ(info->productId, 0xFFFF);
    EXPECT_EQ(info->vendorId, 0);
    EXPECT_EQ(info->interfaceName, "Trace");
    // Asked after the descriptor had failed and still filled in: one unanswered request does not
    // stop the ones that follow.
    EXPECT_EQ(info->productName, "Fennik 5");
}

TEST_F(ManagerTest, RepliesThatFillTheWholeBufferAreCutToTheirText)
{
    Identity id;
    // The tag's first 8 characters and 247 more make 255 bytes. The device still counts as one
    // with the known driver, so the characters after the start of the tag do not make it foreign.
    id.driverTag = "KORVLUSB" + std::string(247, 'x');  // 255 bytes
    id.unitName = std::string(255, 'u');
    AddDevice(1, "long", DeviceTable(id)).Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));
    const CUSBDeviceInfo* info = m_man->GetDeviceInfo(0);
    EXPECT_FALSE(info->foreignDriver);
    // Two characters fewer than the 255 the device was given; the request for the unit name asks
    // for 255 bytes in all.
    EXPECT_EQ(info->unitName, wxString(253, 'u'));
}

TEST_F(ManagerTest, DeviceHeldAtPlugInGivesResultTwoAndNoArrival)
{
    auto& device = AddDevice(1, "held");
    device.Plug();
    Orbo::USB::Driver::CVirtualBusDriver other(m_bus);
    Orbo::USB::Driver::Handle handle = 0;
    // A second driver on the same bus plays the other program. It has to hold the data handle
    // before the manager starts, or the first scan could identify the device while it is still
    // free.
    ASSERT_EQ(other.Open(device.Path(), Orbo::USB::Driver::Access::Data, handle), 0);

    StartManager();
    ASSERT_TRUE(WaitFor('D', 1));
    // The second scan shows that a device still held is not reported again: the single notice
    // below covers both scans.
    ASSERT_TRUE(ScanAgain());
    const auto notices = m_notices.Notices();
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0].slot, 0);
    // ResultText turns code 2 into "Device already opened by another application"; the system
    // error is kept beside it.
    EXPECT_EQ(notices[0].result.code, 2);
    EXPECT_EQ(notices[0].result.error, static_cast<uint32_t>(EBUSY));
    // It keeps its slot with a record that no filter takes: nothing asked,
    // only its driver class's product (the generic driver's, 3).
    EXPECT_TRUE(m_man->HasDevice(0));
    EXPECT_EQ(m_man->GetDeviceInfo(0)->productId, 3);
    EXPECT_EQ(m_man->GetDeviceInfo(0)->kind, -1);
    other.Close(handle);
}

TEST_F(ManagerTest, DeviceThatMayNotBeOpenedStaysSilent)
{
    auto& device = AddDevice(1, "locked");
    device.Plug();
    // Connecting to a Unix socket needs write permission on its file, so mode 0 makes the open
    // fail for lack of permission, not because the device is busy.
    ASSERT_EQ(chmod(device.Path().c_str(), 0), 0);
    // A process that may override file permissions, as root may, would connect in spite of mode 0.
    // This stands before StartManager so that it is in force when the manager's threads begin.
    NoDacOverride permissionsCount;
    StartManager();
    ASSERT_TRUE(RunUntil([&] { return m_man->HasDevice(0); }));
    ASSERT_TRUE(ScanAgain());
    EXPECT_TRUE(m_notices.Notices().empty());
    // Unlike the held device above, which gets its driver class's product 3, this record names no
    // product at all.
    EXPECT_EQ(m_man->GetDeviceInfo(0)->productId, -1);
}

TEST_F(ManagerTest, TwoDevicesTakeSlotsInEnumerationOrder)
{
    // Added and plugged first but of class 3, so slot order and plug order disagree: the class 1
    // device added second must get slot 0.
    AddDevice(3, "vintra").Plug();
    Identity generic;
    generic.productName = "Generic";
    AddDevice(1, "zz", DeviceTable(generic)).Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 2));
    // Each is announced as its own identification ends, in either order,
    // in the slot kept for it when it was found.
    const auto notices = m_notices.Notices();
    // The notices can come in either order, so only the sum is checked: slots 0 and 1 give 1
    // whichever comes first.
    EXPECT_EQ(notices[0].slot + notices[1].slot, 1);
    EXPECT_EQ(m_man->GetDevicePath(0), m_devices[1]->Path());
    // The generic class is enumerated first.
    EXPECT_EQ(m_man->GetDeviceInfo(0)->productName, "Generic");
    EXPECT_EQ(m_man->GetDeviceInfo(1)->productName, "Fennik 5");
}

// A device that ended without unplugging leaves its socket behind, which
// refuses every connection: no device, no slot, and the file stays.
TEST_F(ManagerTest, SocketsNobodyServesTakeNoSlot)
{
    std::vector<std::string> leftBehind;
    for (int i = 0; i < 20; ++i) {
        leftBehind.push_back(m_bus + "/1-crashed." + std::to_string(i));
        const int s = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        // Zeroed as a whole because bind gets the full structure, including the bytes after the
        // path.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", leftBehind.back().c_str());
        ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(listen(s, 1), 0);
        // Closing ends the listener but does not remove the name that bind made in the file
        // system. A later connect finds the file and is refused.
        close(s);
    }
    // Enumerated after all of them.
    AddDevice(1, "fennik").Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));
    ASSERT_TRUE(ScanAgain());
    const auto notices = m_notices.Notices();
    ASSERT_EQ(notices.size(), 1u);
    // Slot 0 although twenty dead sockets were listed earlier: had any of them taken a slot, the
    // real device would sit in a later one.
    EXPECT_EQ(notices[0].slot, 0);
    EXPECT_EQ(m_man->GetDeviceInfo(0)->productName, "Fennik 5");
    EXPECT_FALSE(m_man->HasDevice(1));
    for (const std::string& path : leftBehind) {
        struct stat info;
        // lstat looks at the file without connecting to it, and shows that the scan did not tidy
        // the sockets away.
        EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    }
}

// A bus folder that comes into a good state while the manager runs is
// watched again: devices plugged into it afterwards are found.
TEST_F(ManagerTest, ABusFolderPutRightLaterIsWatchedAgain)
{
    // One way for the bus folder to be unusable. Each case runs a manager of its own from the
    // first failed scan to the arrival after the mend.
    struct Case {
        const char* what;
        std::string below;                          // the bus folder, under the test's own
        std::function<void(const std::string&)> spoil;  // before the start, or after with spoilLater
        bool spoilLater;
        int error;                                  // of the failed scan
        std::function<void(const std::string&)> mend;
    };
    // The ASSERTs in these functions leave only the function, not the test; a step that fails
    // there shows up again in the waits that follow. The last case mends only the parents, /a and
    // /a/b, and does not make the bus folder itself.
    const Case cases[] = {
        {"deleted and made again", "/bus",
         [](const std::string& bus) { ASSERT_EQ(rmdir(bus.c_str()), 0); }, true, ENOENT,
         [](const std::string& bus) { ASSERT_EQ(mkdir(bus.c_str(), 0700), 0); }},
        {"open to the group at the start", "/bus",
         [](const std::string& bus) { ASSERT_EQ(mkdir(bus.c_str(), 0750), 0); }, false, EPERM,
         [](const std::string& bus) { ASSERT_EQ(chmod(bus.c_str(), 0700), 0); }},
        {"its parent missing at the start", "/a/b/bus", [](const std::string&) {}, false, ENOENT,
         [this](const std::string&) {
             ASSERT_EQ(mkdir((m_bus + "/a").c_str(), 0700), 0);
             ASSERT_EQ(mkdir((m_bus + "/a/b").c_str(), 0700), 0);
         }},
    };
    // Builds the device directly, since the bus folder changes with each case. The device goes
    // into the fixture's list, whose last entry is the one unplugged below.
    auto plug = [&](const std::string& bus, const char* name) {
        m_devices.push_back(std::make_unique<VUsb::CVirtualDevice>(bus, 1, name));
        m_devices.back()->SetControlTable(DeviceTable());
        EXPECT_EQ(m_devices.back()->Plug(), 0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string bus = m_bus + c.below;
        // The notice list lives through all cases, so each waits for one more than it found, not
        // for a fixed number.
        const size_t arrivals = m_notices.Count('A');
        const size_t errors = m_notices.Count('E');
        if (!c.spoilLater)
            c.spoil(bus);
        StartManager(bus);
        if (c.spoilLater) {
            // Working at first: a device comes and goes, then the folder.
            plug(bus, "early");
            ASSERT_TRUE(WaitFor('A', arrivals + 1));
            // The device has to go before the folder: rmdir fails on a folder that still holds its
            // socket.
            m_devices.back()->Unplug();
            ASSERT_TRUE(WaitFor('R', m_notices.Count('R') + 1));
            c.spoil(bus);
        }
        ASSERT_TRUE(WaitFor('E', errors + 1));
        // Code 16 is the failed device list, and the system error tells the cases apart: ENOENT
        // for a missing folder or parent, EPERM for one that is open to the group.
        EXPECT_EQ(m_notices.Notices().back().result, USBResult(16, c.error));

        // Counted anew because the early device of the first case has already added an arrival.
        const size_t before = m_notices.Count('A');
        c.mend(bus);
        plug(bus, "fennik");
        EXPECT_TRUE(WaitFor('A', before + 1));

        // The manager ends first, then its devices, then the folders. The first two cases share
        // /bus, so a folder left over would make the second case's mkdir fail.
        m_man.reset();
        m_devices.clear();
        std::filesystem::remove_all(m_bus + "/a");
        std::filesystem::remove_all(m_bus + "/bus");
    }
}

TEST_F(ManagerTest, UnplugOfADeviceWithoutStreamGivesOnlyTheRemoval)
{
    auto& device = AddDevice(1, "fennik");
    device.Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));
    device.Unplug();
    ASSERT_TRUE(WaitFor('R', 1));
    ASSERT_TRUE(ScanAgain());
    const auto notices = m_notices.Notices();
    // The arrival and the removal, nothing else: with no port open there is no stream to tell, and
    // the later scan adds no notice.
    ASSERT_EQ(notices.size(), 2u);
    EXPECT_EQ(notices[1].what, 'R');
    EXPECT_EQ(notices[1].slot, 0);
    EXPECT_FALSE(m_man->HasDevice(0));
    EXPECT_EQ(m_man->GetDeviceInfo(0), nullptr);

    // Plugged in again (under a new name) it is a new arrival.
    device.Plug();
    ASSERT_TRUE(WaitFor('A', 2));
}

TEST_F(ManagerTest, SuspendRemovesOpenDevicesAndResumeFindsThemAgain)
{
    auto& device = AddDevice(1, "fennik");
    device.Plug();
    StartManager();
    ASSERT_TRUE(WaitFor('A', 1));
    StreamRecorder stream;
    m_man->OpenPort(0, &stream, true);
    ASSERT_TRUE(m_man->IsOpen(0));

    // Done by the time the call returns: the checks that follow do not wait for the stream's
    // notice, the removal or the emptied slot. The device stays plugged throughout, so only the
    // manager lets go of it.
    m_man->OnSuspend();
    EXPECT_EQ(stream.Count('D'), 1u);
    EXPECT_EQ(m_notices.Count('R'), 1u);
    EXPECT_FALSE(m_man->IsOpen(0));
    EXPECT_FALSE(m_man->HasDevice(0));
    // The device sees the hang-up on its own thread.
    EXPECT_TRUE(RunUntil([&] { return !device.HasHandle(Orbo::USB::Driver::Access::Data); }));

    m_man->SetResumeMode(true);
    EXPECT_EQ(m_man->GetScanMode(), 2);
    // Scans again and again in the window; the device is new again.
    ASSERT_TRUE(WaitFor('A', 2, 5s));
    m_man->SetResumeMode(false);
    EXPECT_EQ(m_man->GetScanMode(), 0);
}

TEST_F(ManagerTest, ResumeWindowRetriesADeviceThatFailedARequest)
{
    Identity id;
    VUsb::CControlTable broken = DeviceTable(id);
    // Takes away the answer to "C0 05 0000 0000 2", the request that fills osBuild, so every
    // identification with this table ends with one request failed.
    broken.RemoveRequest(0xC0, 5, 0, 0);
    auto& device = AddDevice(1, "waking", broken);
    std::atomic<int> identifications{0};
    device.SetIoctlHandler([&](uint32_t code, const uint8_t*, size_t, uint32_t, VUsb::IoctlReply&) {
        // The driver tag is asked once, at the start of each identification, so counting it counts
        // identifications. The comparison adds 0 or 1.
        identifications += code == Code::GetDriverTag;
        return false;
    });
    // The scan after a notice is due only after the test, unless the window
    // replaces it; the window is open throughout.
    m_timings.scanDelay = 10min;
    m_timings.resumeWindow = 10min;
    StartManager();
    device.Plug();
    // The device-change notice of the plug arms the scan; the window
    // replaces it with the periodic scan.
    ASSERT_TRUE(RunUntil([&] { return m_driver->noticesTaken.load() >= 1; }));
    m_man->SetResumeMode(true);

    // Each scan of the window identifies it anew and lets it go again.
    ASSERT_TRUE(RunUntil([&] { return identifications.load() >= 2; }, 5s));
    EXPECT_EQ(m_notices.Count('A'), 0u);
    // HasDevice is false for a slot that is still being identified as well, so this holds at
    // whatever point of the repeated scans it is read.
    EXPECT_FALSE(m_man->HasDevice(0));

    // The device recovers while still plugged in. No new notice is needed, as the next scan of the
    // window asks it everything again.
    device.SetControlTable(DeviceTable(id));
    ASSERT_TRUE(WaitFor('A', 1, 5s));
    EXPECT_EQ(m_man->GetDeviceInfo(0)->osBuild, 208);
}

TEST_F(ManagerTest, OutsideTheResumeWindowAFailedDeviceKeepsItsSlotSilently)
{
    Identity id;
    VUsb::CControlTable broken = DeviceTable(id);
    broken.RemoveRequest(0xC0, 5, 0, 0);
    auto& device = AddDevice(1, "stalls", broken);
    device.Plug();
    StartManager();
    ASSERT_TRUE(RunUntil([&] { return m_man->HasDevice(0); }));
    // The same recovery as in the test above, but outside the window nobody asks again: osBuild
    // stays at its default 0xFFFF even after another scan, while the values that were answered,
    // such as osVersion, are kept.
    device.SetControlTable(DeviceTable(id));
    ASSERT_TRUE(ScanAgain());
    EXPECT_EQ(m_notices.Count('A'), 0u);
    EXPECT_EQ(m_man->GetDeviceInfo(0)->osBuild, 0xFFFF);
    EXPECT_EQ(m_man->GetDeviceInfo(0)->osVersion, 312);
}

TEST_F(ManagerTest, EachManagerRunsAndEndsItsOwnThreads)
{
    AddDevice(1, "fennik").Plug();
    // Taken after the plug, so that the device's own thread is part of the baseline and only the
    // manager's threads are counted below.
    const ProcessResources before = ProcessResources::Settled(nullptr);
    for (int round = 1; round <= 2; ++round) {
        StartManager();
        // Two worker threads and the driver's I/O thread.
        EXPECT_EQ(ProcessResources::Now().threads, before.threads + 3);  // none has ended
        // The device stays plugged in over both rounds and each new manager announces it once, so
        // the shared list holds one arrival in the first round and two in the second.
        ASSERT_TRUE(WaitFor('A', round));
        StreamRecorder stream;
        m_man->OpenPort(0, &stream, true);
        // A read passes through before the end, so the threads are stopped after real work and not
        // only after a start.
        m_devices[0]->SendBulkIn("ping", 4);
        ASSERT_TRUE(RunUntil([&] { return stream.Count('R') == 1; }));
        m_man->ClosePort(0);
        m_man.reset();
        // Back to the baseline after each round: a thread left by the first manager would also
        // spoil the exact count at the start of the second.
        EXPECT_EQ(ProcessResources::Settled(&before).threads, before.threads);
    }
}

TEST(ResultTextTest, EveryCodeHasItsText)
{
    using Orbo::USB::ResultText;
    // Together with the table below this covers every code from 0 to 20, then 33 and, as codes
    // without a meaning, 34 and -1.
    const std::map<int, const char*> fixed = {
        {0, "Success"},
        {2, "Device already opened by another application"},
        {3, "Bulk pipe read cancelled"},
        {4, "Bulk pipe write cancelled"},
        {5, "Unable to start an async bulk read: A read already sent out"},
        {6, "Interrupt pipe read cancelled"},
        {10, "Unknown internal error"},
        {11, "No matching overlapped structure"},
        {12, "Undefined product type"},
        {13, "Device not supported"},
        {20, "Unknown result"},
        {33, "Unknown error"},
        {34, "Unknown result"},
        {-1, "Unknown result"},
    };
    for (const auto& [code, text] : fixed)
        EXPECT_EQ(ResultText(USBResult(code, 0)), text) << code;

    // These texts end in a colon and a space because the system's message for the error is added.
    // EACCES gives "Unable to open device: Permission denied" for code 1.
    const std::map<int, const char*> withSystemText = {
        {1, "Unable to open device: "},      {7, "Bulk pipe read failed: "},
        {8, "Bulk pipe write failed: "},     {9, "Interrupt pipe read failed: "},
        {14, "PostMessage failed: "},        {15, "WaitForMultiple failed: "},
        {16, "BuildDeviceList failed: "},    {17, "RegisterEvent failed: "},
        {18, "UnregisterEvent failed: "},    {19, "Unable to create IOCompletionPort: "},
    };
    for (const auto& [code, text] : withSystemText)
        EXPECT_EQ(ResultText(USBResult(code, EACCES)), wxString(text) + "Permission denied")
            << code;
    // The same code with another error changes only the part after the colon.
    EXPECT_EQ(ResultText(USBResult(8, ENODEV)), "Bulk pipe write failed: No such device");
    // The manager's own ResultText must build the same kind of text as the free function.
    EXPECT_EQ(CUSBMan::ResultText(USBResult(1, EBUSY)),
              "Unable to open device: Device or resource busy");
}

}  // namespace
}  // namespace UsbTest
