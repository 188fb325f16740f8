// The driver layer on the virtual bus: the bus folder, discovery, opening
// and control codes, against devices served by the device library.

#include "DriverFixture.h"

#include "orbo/usb/driver/VirtualBusFolder.h"
#include "orbo/usb/driver/VirtualBusPacket.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <linux/capability.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <unistd.h>

#include "support/EventLoop.h"

#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

namespace DriverTest {
namespace {

using namespace Orbo::USB::Driver;
namespace Code = Orbo::USB::Driver::ControlCode;

// A non-zero result from Enumerate fails the test here but does not end it, so the caller still
// gets a list to compare.
std::vector<std::string> List(IUsbDriver& driver, InterfaceClass interfaceClass)
{
    std::vector<std::string> paths;
    EXPECT_EQ(driver.Enumerate(interfaceClass, paths), 0);
    return paths;
}

// --- Bus folder ---

TEST(BusFolder, DefaultFollowsTheEnvironment)
{
    // A null pointer means the variable is unset and an empty string means it is set to nothing.
    // The last two rows expect one result for both, a folder under /tmp that carries the user id.
    struct Case {
        const char* bus;
        const char* runtime;
        std::string expected;
    };
    const Case cases[] = {
        {"/somewhere/bus", "/run/user/7", "/somewhere/bus"},
        {nullptr, "/run/user/7", "/run/user/7/korvel-vusb"},
        {"", "", "/tmp/korvel-vusb-" + std::to_string(getuid())},
        {nullptr, nullptr, "/tmp/korvel-vusb-" + std::to_string(getuid())},
    };
    // The pointers from getenv may go stale once setenv or unsetenv runs, so the values are copied
    // into strings before the loop. After it, the pointers serve only to tell unset (null) from
    // set.
    const char* savedBus = std::getenv("KORVEL_VUSB_DIR");
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    const std::string bus = savedBus ? savedBus : "", runtime = savedRuntime ? savedRuntime : "";
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("KORVEL_VUSB_DIR", c.bus);
        set("XDG_RUNTIME_DIR", c.runtime);
        EXPECT_EQ(VirtualBus::DefaultBusFolder(), c.expected);
    }
    set("KORVEL_VUSB_DIR", savedBus ? bus.c_str() : nullptr);
    set("XDG_RUNTIME_DIR", savedRuntime ? runtime.c_str() : nullptr);
}

// A folder another user could plant devices in is refused by host and
// device alike, and nothing in it is listed or opened.
TEST(BusFolder, UnsafeFoldersAreRefused)
{
    CBusFolder scratch;
    const std::string good = scratch.Path() + "/good";
    ASSERT_EQ(mkdir(good.c_str(), 0700), 0);

    // The folder is built by `make` only when its row is reached. `expected` is the one errno that
    // all four calls in the loop must give: the folder check, Enumerate, Open and the device's
    // Plug.
    struct Case {
        const char* what;
        std::function<std::string()> make;
        int expected;
    };
    const Case cases[] = {
        {"symbolic link",
         [&] {
             // The target is a folder with mode 0700, so ELOOP can only come from the link itself:
             // a link is refused even when it leads to an acceptable folder.
             const std::string link = scratch.Path() + "/link";
             EXPECT_EQ(symlink(good.c_str(), link.c_str()), 0);
             return link;
         },
         ELOOP},
        {"open to the group",
         [&] {
             const std::string folder = scratch.Path() + "/group";
             EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
             // The umask can clear bits from the mode given to mkdir, so chmod sets the exact one.
             // 0750 lets the group read and enter but not write, and that is already enough to be
             // refused.
             EXPECT_EQ(chmod(folder.c_str(), 0750), 0);
             return folder;
         },
         EPERM},
        {"open to others",
         [&] {
             const std::string folder = scratch.Path() + "/others";
             EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
             // 0703 gives others write and search permission (2 + 1). With a common umask of 022,
             // mkdir alone would have left 0701.
             EXPECT_EQ(chmod(folder.c_str(), 0703), 0);
             return folder;
         },
         EPERM},
        {"owned by another user",
         [&]() -> std::string {
             // Giving a folder to another user takes privilege, so only a root run can make one.
             // Any other run uses a folder that already belongs to someone else.
             if (geteuid() != 0)
                 return "/";  // root's, whoever runs the test
             const std::string folder = scratch.Path() + "/foreign";
             EXPECT_EQ(mkdir(folder.c_str(), 0700), 0);
             EXPECT_EQ(chown(folder.c_str(), 65534, 65534), 0);
             return folder;
         },
         EPERM},
        {"not a folder",
         [&] {
             const std::string file = scratch.Path() + "/file";
             close(open(file.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
             return file;
         },
         ENOTDIR},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = c.make();
        EXPECT_EQ(VirtualBus::CheckBusFolder(folder), c.expected);

        CVirtualBusDriver driver(folder);
        // The marker entry shows that a failed Enumerate leaves the caller's list as it was,
        // neither cleared nor added to.
        std::vector<std::string> paths{"untouched"};
        EXPECT_EQ(driver.Enumerate(InterfaceClass::Generic, paths), c.expected);
        EXPECT_EQ(paths, std::vector<std::string>{"untouched"});
        Handle handle = InvalidHandle;
        // Nothing of this name exists in the folder. Getting the folder's own error instead of
        // ENOENT shows that the folder is judged before the entry is looked up.
        EXPECT_EQ(driver.Open(folder + "/1-dev.1", Access::Query, handle), c.expected);

        VUsb::CVirtualDevice device(folder, 1, "dev");
        EXPECT_EQ(device.Plug(), c.expected);
    }
}

TEST(BusFolder, MadeWhenMissingAndWatched)
{
    CBusFolder scratch;
    const std::string folder = scratch.Path() + "/bus";
    // Constructing the driver is what makes the folder; no device has been plugged at this point.
    CVirtualBusDriver driver(folder);
    struct stat info;
    // lstat does not follow links, so a link to a folder would fail the S_ISDIR check below.
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    EXPECT_GE(driver.ChangeNoticeFd(), 0);
}

// A folder named with trailing slashes is the same bus.
TEST(BusFolder, TrailingSlashesNameTheSameBus)
{
    CBusFolder bus;
    // Driver and device are given different numbers of slashes. Both must reduce them to the same
    // plain folder, because the paths are compared as strings below and Open refuses a path
    // outside its bus folder.
    CVirtualBusDriver driver(bus.Path() + "/");
    VUsb::CVirtualDevice device(bus.Path() + "//", 1, "dev");
    ASSERT_EQ(device.Plug(), 0);
    EXPECT_EQ(device.Path(), bus.Path() + "/1-dev.1");
    EXPECT_EQ(List(driver, InterfaceClass::Generic), std::vector<std::string>{device.Path()});
    Handle handle = InvalidHandle;
    EXPECT_EQ(driver.Open(device.Path(), Access::Query, handle), 0);
    EXPECT_EQ(driver.Close(handle), 0);
}

// --- Discovery ---

using Discovery = CDriverTest;

TEST_F(Discovery, EachClassListsItsOwnSocketsSortedByName)
{
    // The number is the interface class and becomes the prefix of the socket's name. "zeta" is
    // plugged before "alpha", so the expected order below cannot come from the order of plugging.
    Plug(2, "trace");
    Plug(1, "zeta");
    Plug(4, "probe");
    Plug(1, "alpha");
    Plug(3, "mid");
    // Entries that are not device interfaces.
    close(open((m_bus.Path() + "/1-plain-file").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // The link carries a class 1 prefix and leads to a device's path, yet it must not show up in
    // the class 1 list.
    ASSERT_EQ(symlink(m_devices[1]->Path().c_str(), (m_bus.Path() + "/1-link").c_str()), 0);
    // Class 5 is outside the range on both sides: the device cannot be plugged with it, and
    // Enumerate refuses the same number at the end of the test.
    VUsb::CVirtualDevice badName(m_bus.Path(), 5, "five");
    EXPECT_EQ(badName.Plug(), EINVAL);

    const std::string bus = m_bus.Path() + "/";
    EXPECT_EQ(List(*m_driver, InterfaceClass::Generic),
              (std::vector<std::string>{bus + "1-alpha.1", bus + "1-zeta.1"}));
    EXPECT_EQ(List(*m_driver, InterfaceClass::GenericTrace), std::vector<std::string>{bus + "2-trace.1"});
    EXPECT_EQ(List(*m_driver, InterfaceClass::Vintra), std::vector<std::string>{bus + "3-mid.1"});
    EXPECT_EQ(List(*m_driver, InterfaceClass::Sonda), std::vector<std::string>{bus + "4-probe.1"});

    std::vector<std::string> paths;
    EXPECT_EQ(m_driver->Enumerate(static_cast<InterfaceClass>(5), paths), EINVAL);
}

TEST_F(Discovery, EveryPlugIsANewName)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const std::string first = device.Path();
    device.Unplug();
    EXPECT_TRUE(List(*m_driver, InterfaceClass::Generic).empty());
    ASSERT_EQ(device.Plug(), 0);
    // The name ends in a number that differs for each plug, so a path kept from before an unplug
    // cannot reach the device's next connection by mistake.
    EXPECT_NE(device.Path(), first);
    EXPECT_EQ(List(*m_driver, InterfaceClass::Generic), std::vector<std::string>{device.Path()});
    // Unplugging does not reset the count: two plugs with one unplug between them make 2.
    EXPECT_EQ(device.PlugCount(), 2);
}

// The notice descriptor wakes the toolkit's loop on plug and unplug.
TEST_F(Discovery, ChangeNoticesReachTheEventLoop)
{
    // The loop calls OnReadWaiting while the notice descriptor is readable, and the handler must
    // drain it or it would be called again without end. `drains` counts the calls, `changes` only
    // those that found a device change. One drain adds at most 1, however many notices it took.
    class CCounter : public wxEventLoopSourceHandler {
    public:
        explicit CCounter(IUsbDriver& driver) : m_driver(driver) {}
        void OnReadWaiting() override
        {
            ++drains;
            changes += m_driver.DrainChangeNotices();
        }
        void OnWriteWaiting() override {}
        void OnExceptionWaiting() override {}
        int drains = 0;
        int changes = 0;

    private:
        IUsbDriver& m_driver;
    } counter(*m_driver);
    // A loop of the test's own, gone (with its descriptors) when it ends.
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    // Makes this loop the active one for the rest of the scope and puts the former one back
    // afterwards.
    wxEventLoopActivator active(loop.get());
    // The source is declared after the loop and the counter, so it is destroyed first and never
    // outlives the handler or the loop it is registered with.
    std::unique_ptr<wxEventLoopSource> source(
        loop->AddSourceForFD(m_driver->ChangeNoticeFd(), &counter, wxEVENT_SOURCE_INPUT));
    ASSERT_TRUE(source);

    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    // The plug must be counted before the device is unplugged. If both notices were waiting
    // together, one drain could take them both and `changes` would stop at 1.
    EXPECT_TRUE(FennikTest::RunUntil([&] { return counter.changes == 1; }));
    device.Unplug();
    EXPECT_TRUE(FennikTest::RunUntil([&] { return counter.changes == 2; }));
    // A file that is not a device interface is no change: its notice is
    // drained, and counts for nothing.
    const int drains = counter.drains;
    close(open((m_bus.Path() + "/notes.txt").c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    // There is no change to wait for here, so the test waits for one more drain and then checks
    // that `changes` has stayed at 2.
    EXPECT_TRUE(FennikTest::RunUntil([&] { return counter.drains > drains; }));
    EXPECT_EQ(counter.changes, 2);
    EXPECT_FALSE(m_driver->DrainChangeNotices());
}

// --- Opening ---

using Opening = CDriverTest;

TEST_F(Opening, ADeviceGrantsOneHandleAtATime)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    Handle first = InvalidHandle, other = InvalidHandle;
    ASSERT_EQ(m_driver->Open(device.Path(), Access::Data, first), 0);
    // The kind of access makes no difference: while a data handle is held, both a query and a data
    // open are refused.
    EXPECT_EQ(m_driver->Open(device.Path(), Access::Query, other), EBUSY);
    EXPECT_EQ(m_driver->Open(device.Path(), Access::Data, other), EBUSY);
    // Another driver object (another program) is refused the same way.
    CVirtualBusDriver program(m_bus.Path());
    EXPECT_EQ(program.Open(device.Path(), Access::Query, other), EBUSY);
    // Three refused opens have been given `other` by now, and none of them may have written to it.
    EXPECT_EQ(other, InvalidHandle);

    EXPECT_EQ(m_driver->Close(first), 0);
    ASSERT_EQ(program.Open(device.Path(), Access::Query, other), 0);
    EXPECT_EQ(program.Close(other), 0);
    // The device has been opened and closed through another driver since, but that does not bring
    // the old handle back to life.
    EXPECT_EQ(m_driver->Close(first), EBADF);
    // Handles are never reused.
    ASSERT_EQ(m_driver->Open(device.Path(), Access::Query, other), 0);
    EXPECT_NE(other, first);
    EXPECT_EQ(m_driver->Close(other), 0);
}

// Identification closes its query handle and opens for data at once: the
// device must not take the closed handle for a held one.
TEST_F(Opening, DataOpenStraightAfterQueryClose)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    // The device learns of a close only when it notices the hang-up, so the next open races with
    // it. One pass could succeed by luck; fifty make a wrong EBUSY likely to show.
    for (int i = 0; i < 50; ++i) {
        Handle query = InvalidHandle, data = InvalidHandle;
        ASSERT_EQ(m_driver->Open(device.Path(), Access::Query, query), 0);
        ASSERT_EQ(m_driver->Close(query), 0);
        ASSERT_EQ(m_driver->Open(device.Path(), Access::Data, data), 0) << "round " << i;
        ASSERT_EQ(m_driver->Close(data), 0);
    }
}

// Drops the file-permission override of root on this thread, so that the
// test sees what a user without the udev rule sees.
class CWithoutFileOverride {
public:
    CWithoutFileOverride()
    {
        // Version 3 of the capability interface splits each set into two 32-bit words, hence the
        // arrays of two. If the call fails, `m_dropped` stays false and the destructor changes
        // nothing.
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Only the effective set is reduced. The permitted set keeps both capabilities, and that
        // is what allows the destructor to raise them again. Both numbers are below 32, so they
        // sit in the first word.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = syscall(SYS_capset, &m_header, reduced) == 0;
    }
    ~CWithoutFileOverride()
    {
        if (m_dropped)
            syscall(SYS_capset, &m_header, m_saved);
    }

private:
    __user_cap_header_struct m_header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct m_saved[2]{};
    bool m_dropped = false;
};

TEST_F(Opening, OpenFailures)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    Handle handle = InvalidHandle;
    {
        // Connecting to a Unix socket needs write permission on its file. Mode 0 denies that even
        // to the owner, unless the override that is dropped on the next line applies.
        ASSERT_EQ(chmod(device.Path().c_str(), 0), 0);
        CWithoutFileOverride user;
        EXPECT_EQ(m_driver->Open(device.Path(), Access::Data, handle), EACCES);
    }
    // This name has the right form and folder, so the missing file decides. The next two paths
    // give EINVAL: one lies outside the bus folder, and the other is not an interface name.
    // "notes.txt" is not created in this test, so its name alone is enough to be refused.
    EXPECT_EQ(m_driver->Open(m_bus.Path() + "/1-absent.1", Access::Query, handle), ENOENT);
    EXPECT_EQ(m_driver->Open("/tmp/1-elsewhere.1", Access::Query, handle), EINVAL);
    EXPECT_EQ(m_driver->Open(m_bus.Path() + "/notes.txt", Access::Query, handle), EINVAL);
    EXPECT_EQ(handle, InvalidHandle);
}

// A device that accepts the connection but never answers OPEN.
TEST_F(Opening, NoAnswerTimesOut)
{
    const std::string path = m_bus.Path() + "/1-mute.1";
    const int listening = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    // The test never calls accept. The kernel completes the connection from the backlog, so the
    // driver can connect and send but gets no answer.
    ASSERT_EQ(listen(listening, 4), 0);

    Handle handle = InvalidHandle;
    EXPECT_EQ(m_driver->Open(path, Access::Query, handle), ETIMEDOUT);
    EXPECT_EQ(handle, InvalidHandle);
    close(listening);
}

// --- Control codes ---

using ControlCodes = CDriverTest;

// `outputSize` is the room offered to the call and `output` the exact bytes expected back.
// `output` is compared only when `error` is 0.
struct ControlCase {
    const char* what;
    std::uint32_t code;
    Bytes input;
    std::size_t outputSize;
    int error;
    Bytes output;
};

TEST_F(ControlCodes, RoundTripsOnBothKindsOfHandle)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    const std::string tag = "KORVLUSB 3.02";
    // The tag has 13 characters: room for 255 returns 13 bytes, room for 4 returns the first four.
    // ControlTransfer input is the 8-byte USB setup packet, whose last two bytes give the length,
    // low byte first. In "string length only" that length is 2, so two bytes come back despite
    // room for 255; the 18 among them is the full descriptor, 2 header bytes and 8 two-byte
    // characters.
    const ControlCase cases[] = {
        {"driver tag", Code::GetDriverTag, {}, 255, 0, Bytes(tag.begin(), tag.end())},
        {"driver tag cut to the buffer", Code::GetDriverTag, {}, 4, 0, {'K', 'O', 'R', 'V'}},
        {"product string index", Code::GetProductStringIndex, {}, 1, 0, {2}},
        {"interface number", Code::GetInterfaceNumber, {}, 2, 0, {0, 0}},
        {"device descriptor", Code::ControlTransfer, {0x80, 6, 0, 1, 0, 0, 18, 0}, 18, 0,
         {18, 1, 0x00, 0x02, 0, 0, 0, 64, 0x0B, 0x2E, 45, 0, 0, 1, 1, 2, 3, 1}},
        {"string length only", Code::ControlTransfer, {0x80, 6, 2, 3, 0x09, 0x04, 2, 0}, 255, 0, {18, 3}},
        {"vendor request", Code::ControlTransfer, {0xC0, 4, 0, 0, 0, 0, 2, 0}, 2, 0, {0x38, 0x01}},
        {"stalled request", Code::ControlTransfer, {0xC0, 7, 0, 0, 0, 0, 2, 0}, 2, EPIPE, {}},
        {"short setup packet", Code::ControlTransfer, {0xC0, 4}, 2, EINVAL, {}},
        {"unknown code", 0x222FF0, {}, 4, EINVAL, {}},
        {"host-side code", Code::ReadInterruptPacket, {}, 16, EINVAL, {}},
        {"input over 49,152 bytes", Code::ControlTransfer, Bytes(MaxTransferSize + 1), 2, EINVAL, {}},
        {"room over 49,152 bytes", Code::GetDriverTag, {}, MaxTransferSize + 1, EINVAL, {}},
    };
    for (Access access : {Access::Query, Access::Data}) {
        Handle handle = InvalidHandle;
        ASSERT_EQ(m_driver->Open(device.Path(), access, handle), 0);
        // All rows share one handle, so a stalled or refused request must leave it usable for the
        // rows after it.
        for (const ControlCase& c : cases) {
            SCOPED_TRACE(c.what);
            Bytes output(c.outputSize, 0xEE);
            // 999 is a marker: a failed call must not write the count.
            std::size_t returned = 999;
            EXPECT_EQ(m_driver->Ioctl(handle, c.code, c.input.data(), c.input.size(), output.data(),
                                      output.size(), returned),
                      c.error);
            if (c.error == 0) {
                // This has to end the test on a mismatch, because the next line uses `returned` to
                // step through `output`.
                ASSERT_EQ(returned, c.output.size());
                EXPECT_EQ(Bytes(output.begin(), output.begin() + returned), c.output);
            } else {
                EXPECT_EQ(returned, 999u);
            }
        }
        EXPECT_EQ(m_driver->Close(handle), 0);
    }
}

TEST_F(ControlCodes, DeviceErrorsAndMissingReplies)
{
    // The device is added without being plugged, so that the handler is in place before a host can
    // connect.
    VUsb::CVirtualDevice& device = AddDevice(1, "fennik5");
    // The code picks the misbehaviour. Success without data must give 0 with a count of 0, a
    // status that is no error number gives EIO, a reply one byte too long gives EPROTO, and
    // silence gives ETIMEDOUT.
    device.SetIoctlHandler([](std::uint32_t code, const std::uint8_t*, std::size_t, std::uint32_t wanted,
                              VUsb::IoctlReply& reply) {
        if (code == Code::GetThirdStringIndex)
            reply.status = 0;  // answers with nothing at all
        else if (code == Code::GetProductStringIndex)
            reply.status = 0xFFFFFFFF;  // no such error number
        else if (code == Code::GetManufacturerStringIndex)
            reply.data.assign(wanted + 1, 1);  // longer than asked
        else
            reply.silent = code == Code::GetInterfaceNumber;
        return code != Code::GetDriverTag;
    });
    ASSERT_EQ(device.Plug(), 0);

    Handle handle = InvalidHandle;
    std::uint8_t output[4];
    std::size_t returned = 0;
    ASSERT_EQ(m_driver->Open(device.Path(), Access::Query, handle), 0);
    EXPECT_EQ(m_driver->Ioctl(handle, Code::GetThirdStringIndex, nullptr, 0, output, 1, returned), 0);
    EXPECT_EQ(returned, 0u);
    EXPECT_EQ(m_driver->Ioctl(handle, Code::GetProductStringIndex, nullptr, 0, output, 1, returned), EIO);

    // No reply within the second: the call fails and the handle is done.
    EXPECT_EQ(m_driver->Ioctl(handle, Code::GetInterfaceNumber, nullptr, 0, output, 2, returned), ETIMEDOUT);
    // The handle keeps the error that ended it and returns it for later calls, whatever their
    // code.
    EXPECT_EQ(m_driver->Ioctl(handle, Code::GetDriverTag, nullptr, 0, output, 4, returned), ETIMEDOUT);
    // The device notices the hang-up in its own time, so the test has to wait for it. The dead
    // handle still has to be closed, and closing it succeeds.
    EXPECT_TRUE(WaitFor([&] { return !device.HasHandle(Access::Query); }));
    EXPECT_EQ(m_driver->Close(handle), 0);

    // A reply longer than asked is malformed: the connection is closed.
    ASSERT_EQ(m_driver->Open(device.Path(), Access::Query, handle), 0);
    // Room for 1 byte is offered, so the handler answers with 2. Unlike the EIO above, which left
    // the handle working, this ends it.
    EXPECT_EQ(m_driver->Ioctl(handle, Code::GetManufacturerStringIndex, nullptr, 0, output, 1, returned), EPROTO);
    EXPECT_EQ(m_driver->Ioctl(handle, Code::GetDriverTag, nullptr, 0, output, 4, returned), EPROTO);
    EXPECT_TRUE(WaitFor([&] { return !device.HasHandle(Access::Query); }));
    EXPECT_EQ(m_driver->Close(handle), 0);
}

TEST_F(ControlCodes, QueryHandlesHaveNoPipes)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    Handle handle = InvalidHandle;
    ASSERT_EQ(m_driver->Open(device.Path(), Access::Query, handle), 0);
    // The buffer has the full transfer size and the calls pass valid arguments, so EBADF can only
    // be about the kind of handle.
    std::uint8_t buffer[MaxTransferSize];
    std::size_t count = 0;
    EXPECT_EQ(m_driver->Associate(handle, m_queue, 1), EBADF);
    EXPECT_EQ(m_driver->StartRead(handle, buffer, sizeof buffer), EBADF);
    EXPECT_EQ(m_driver->StartWrite(handle, buffer, 10), EBADF);
    EXPECT_EQ(m_driver->ReadInterruptPacket(handle, buffer, count), EBADF);
    EXPECT_EQ(m_driver->Close(handle), 0);
}

// Buffers missing for the sizes given are refused, but only on an open
// handle: a closed one answers EBADF whatever else is wrong.
TEST_F(ControlCodes, MissingBuffersAreRefusedAfterTheHandle)
{
    VUsb::CVirtualDevice& device = Plug(1, "fennik5");
    Handle handle = InvalidHandle;
    ASSERT_EQ(m_driver->Open(device.Path(), Access::Data, handle), 0);
    std::uint8_t output[4];
    std::size_t returned = 999;
    std::size_t count = 999;
    // The first pass runs on the open handle and closes it at the end; the second repeats the same
    // calls on the closed one. The calls lack, in turn, an output buffer for 4 bytes, an input for
    // 8 bytes and a packet buffer.
    for (int expected : {EINVAL, EBADF}) {
        SCOPED_TRACE(expected == EINVAL ? "open" : "closed");
        EXPECT_EQ(m_driver->Ioctl(handle, Code::GetDriverTag, nullptr, 0, nullptr, 4, returned), expected);
        EXPECT_EQ(m_driver->Ioctl(handle, Code::ControlTransfer, nullptr, 8, output, 4, returned), expected);
        EXPECT_EQ(m_driver->ReadInterruptPacket(handle, nullptr, count), expected);
        // Neither count is written, whichever of the two errors is returned.
        EXPECT_EQ(returned, 999u);
        EXPECT_EQ(count, 999u);
        if (expected == EINVAL) {
            EXPECT_EQ(m_driver->Close(handle), 0);
        }
    }
}

// A device written by hand, for what the device library never sends: it
// grants the OPEN, answers the first IOCTL with `answer` instead of the
// reply, and then waits (at most a few seconds) for the host to hang up.
class CHandWrittenDevice {
public:
    // The socket is listening before the thread starts and before the constructor returns, so the
    // test can open the path straight away. If that fails, the failure is recorded and no thread
    // is started.
    CHandWrittenDevice(const std::string& path, Bytes answer) : m_answer(std::move(answer))
    {
        m_listen = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        if (m_listen < 0 || bind(m_listen, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_listen, 4) != 0)
            ADD_FAILURE() << "cannot serve " << path << ": " << std::strerror(errno);
        else
            m_thread = std::thread([this] { Serve(); });
    }
    ~CHandWrittenDevice()
    {
        // The join comes first because Serve still uses `m_listen`. Each wait in Serve lasts 5
        // seconds at most, so a host that never connects cannot block this for good.
        if (m_thread.joinable())
            m_thread.join();
        close(m_listen);
    }

    bool HostHungUp() const { return m_hungUp.load(); }

private:
    // The next packet within the limit; -1 when none came, 0 on hang-up.
    static ssize_t Receive(int fd, std::uint8_t* buffer, std::size_t size)
    {
        pollfd readable{fd, POLLIN, 0};
        if (poll(&readable, 1, 5000) <= 0)
            return -1;
        return recv(fd, buffer, size, 0);
    }

    // Runs on the device's own thread and serves a single connection. If a step fails or times
    // out, the rest are skipped and `m_hungUp` stays false, which the test sees as a missing
    // hang-up.
    void Serve()
    {
        pollfd incoming{m_listen, POLLIN, 0};
        if (poll(&incoming, 1, 5000) <= 0)
            return;
        const int host = accept4(m_listen, nullptr, nullptr, SOCK_CLOEXEC);
        if (host < 0)
            return;
        std::uint8_t packet[VirtualBus::MaxPacketSize];
        std::uint8_t opened[VirtualBus::OpenedSize] = {VirtualBus::Opened, 0, 0, 0, 0};
        // The conditions are the conversation itself, in order: OPEN received, grant sent, IOCTL
        // received, prepared answer sent. MSG_NOSIGNAL turns a send to a host that has gone into
        // an error instead of a SIGPIPE that would end the test program.
        if (Receive(host, packet, sizeof packet) == static_cast<ssize_t>(VirtualBus::OpenSize) &&
            send(host, opened, sizeof opened, MSG_NOSIGNAL) == sizeof opened &&
            Receive(host, packet, sizeof packet) > 0 && packet[0] == VirtualBus::Ioctl &&
            send(host, m_answer.data(), m_answer.size(), MSG_NOSIGNAL) > 0) {
            ssize_t size;
            // Further packets from the host are read and dropped, so that the loop ends only on a
            // hang-up (0) or on a timeout or error (-1).
            while ((size = Receive(host, packet, sizeof packet)) > 0) {
            }
            // Only 0 counts as a hang-up. A host that keeps the connection open runs into the time
            // limit, gives -1 and leaves this false.
            m_hungUp = size == 0;
        }
        close(host);
    }

    Bytes m_answer;
    int m_listen = -1;
    // Started in the constructor's body and not in its initialisers, so `m_hungUp`, declared
    // below, already exists when Serve runs.
    std::thread m_thread;
    // Written by the device's thread and read by the test's, hence atomic.
    std::atomic<bool> m_hungUp{false};
};

// Pipes belong to data handles: on a query handle (identification) their
// packets are malformed and end the connection at once, without waiting
// out the reply limit.
TEST_F(ControlCodes, PipePacketsOnAQueryHandleCloseIt)
{
    namespace Bus = VirtualBus;
    struct Case {
        const char* what;
        Bytes packet;
    };
    // Each packet is sent in place of the reply to the first IOCTL, and each is a kind that
    // belongs to a pipe.
    const Case cases[] = {
        {"bulk frame", {Bus::BulkIn, 1, 2, 3}},
        {"interrupt", Bytes{Bus::Interrupt, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {"read error", {Bus::BulkInError, 5, 0, 0, 0}},
        {"interrupt error", {Bus::InterruptError, 5, 0, 0, 0}},
    };
    // Closing a bound Unix socket leaves its file behind, and binding to the same path again would
    // fail. The counter gives each case its own name, from "1-handwritten.1" to "1-handwritten.4".
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = m_bus.Path() + "/1-handwritten." + std::to_string(++n);
        CHandWrittenDevice device(path, c.packet);
        Handle handle = InvalidHandle;
        ASSERT_EQ(m_driver->Open(path, Access::Query, handle), 0);
        std::uint8_t tag[255];
        std::size_t returned = 0;
        // EPROTO, not ETIMEDOUT, shows that the packet itself ended the call; the real reply never
        // comes.
        EXPECT_EQ(m_driver->Ioctl(handle, Code::GetDriverTag, nullptr, 0, tag, sizeof tag, returned), EPROTO);
        // The driver must drop the connection by itself at this point, since the handle is not
        // closed until the end of the round.
        EXPECT_TRUE(WaitFor([&] { return device.HostHungUp(); }));
        // A different code gets the same stored error, because the connection is already gone.
        EXPECT_EQ(m_driver->Ioctl(handle, Code::GetInterfaceNumber, nullptr, 0, tag, 2, returned), EPROTO);
        EXPECT_EQ(m_driver->Close(handle), 0);
    }
}

}  // namespace
}  // namespace DriverTest
