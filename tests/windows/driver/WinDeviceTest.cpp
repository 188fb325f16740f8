// The Windows backend's contact with the system itself: SetupAPI
// enumeration, the DeviceIoControl path (answers, the time limit and its
// cancellation) on named pipes, and the device-change notices of the
// manager's hidden window.

#include "PipeDevice.h"

#include "orbo/usb/driver/WinDeviceClasses.h"
#include "orbo/usb/driver/WinDeviceControl.h"
#include "orbo/usb/driver/WinDeviceNotices.h"
#include "orbo/usb/driver/WinUsbDriver.h"

#include <dbt.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>

namespace WinDriverTest {
namespace {

using namespace Orbo::USB::Driver;

// Named-pipe control codes: real requests that the pipe answers at once
// (peek) or only when a client comes (listen).
constexpr std::uint32_t PipePeek = 0x11400C;
constexpr std::uint32_t PipeListen = 0x110008;
// The peeked message follows this header in the answer, so its first byte is at offset 16.
constexpr std::uint32_t PeekHeaderSize = 16;

TEST(WinDevice, SetupApiFindsNoInterfaceOfTheDriverWhereItIsNotInstalled)
{
    CWinUsbDriver driver;
    for (int number = FirstInterfaceClass; number <= LastInterfaceClass; ++number) {
        // The stale entry shows that a successful enumeration replaces the caller's list even when
        // it finds nothing. The refused class number further down must leave the list as it was.
        std::vector<std::string> paths = {"stale"};
        EXPECT_EQ(driver.Enumerate(static_cast<InterfaceClass>(number), paths), 0) << number;
        EXPECT_TRUE(paths.empty()) << number;
    }
    std::vector<std::string> paths = {"kept"};
    EXPECT_EQ(driver.Enumerate(static_cast<InterfaceClass>(LastInterfaceClass + 1), paths), EINVAL);
    EXPECT_EQ(paths, std::vector<std::string>{"kept"});
    EXPECT_EQ(driver.ChangeNoticeFd(), -1);
}

TEST(WinDevice, DeviceIoControlAnswersOnSynchronousAndOverlappedHandles)
{
    const auto control = CreateWinDeviceControl();
    CPipeDevice device;
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // The first pass opens the file without FILE_FLAG_OVERLAPPED and passes no event. The second
    // opens it overlapped and passes the event, which is how WinDevice tells Issue that the
    // request may pend.
    for (bool overlapped : {false, true}) {
        SCOPED_TRACE(overlapped);
        HANDLE file = CreateFileW(device.WidePath().c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, overlapped ? FILE_FLAG_OVERLAPPED : 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE) << GetLastError();
        ASSERT_TRUE(device.WaitConnected());
        // The message is left unread on the client's side, so the peek has something to report.
        ASSERT_TRUE(device.Send(Bytes{1, 2, 3, 4, 5}));

        std::uint8_t answer[64] = {};
        std::uint32_t returned = 0;
        EXPECT_EQ(control->Issue(WinDevice{file, overlapped ? event : nullptr}, PipePeek, nullptr, 0, answer,
                                 sizeof answer, returned),
                  ERROR_SUCCESS);
        // Five bytes were sent, so the answer is 16 + 5 = 21 bytes long and the last of them, 5,
        // stands at index 16 + 4 = 20.
        EXPECT_EQ(returned, PeekHeaderSize + 5);
        EXPECT_EQ(answer[PeekHeaderSize + 4], 5);
        CloseHandle(file);
        // The pipe has a single instance, so the second pass can open it only after this client is
        // closed and the server listens again.
        device.Relisten();
    }
    CloseHandle(event);
}

TEST(WinDevice, UnansweredControlCodeTimesOutAndIsCancelled)
{
    // A server instance of a pipe of our own: listening waits for a client
    // that does not come.
    const std::wstring name = L"\\\\.\\pipe\\fennik-win-driver-listen-" + std::to_wstring(GetCurrentProcessId());
    // CPipeDevice already listens from its constructor. This test needs a server end with no
    // listen pending, so that the control code starts the one that waits.
    HANDLE server = CreateNamedPipeW(name.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED,
                                     PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT, 1, 4096, 4096, 0,
                                     nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE) << GetLastError();
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    const auto control = CreateWinDeviceControl();

    std::uint32_t returned = 0;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(control->Issue(WinDevice{server, event}, PipeListen, nullptr, 0, nullptr, 0, returned),
              static_cast<std::uint32_t>(ERROR_TIMEOUT));
    // The lower bound shows that Issue waited out its whole limit and did not give up early with
    // the same error.
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(WinControlLimitMs));

    // The listen was really cancelled: a new one is accepted and a client
    // then connects to it.
    OVERLAPPED connect{};
    connect.hEvent = event;
    // The event is a manual-reset one and was used by the cancelled request, so it is cleared
    // before it serves the new listen. Otherwise the wait below could end on the old signal.
    ResetEvent(event);
    const BOOL connectedAtOnce = ConnectNamedPipe(server, &connect);
    const DWORD error = connectedAtOnce ? ERROR_SUCCESS : GetLastError();
    EXPECT_TRUE(error == ERROR_IO_PENDING || error == ERROR_SUCCESS) << error;
    HANDLE client = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(client, INVALID_HANDLE_VALUE) << GetLastError();
    // Only a pending listen signals the event later; one that completed at once has nothing to
    // wait for.
    if (error == ERROR_IO_PENDING) {
        EXPECT_EQ(WaitForSingleObject(event, WaitLimitMs), WAIT_OBJECT_0);
    }
    if (client != INVALID_HANDLE_VALUE)
        CloseHandle(client);
    CloseHandle(server);
    CloseHandle(event);
}

// What a WM_DEVICECHANGE carries in lParam for a device interface.
struct InterfaceChange {
    DEV_BROADCAST_DEVICEINTERFACE_W broadcast{};
    // The size can be given smaller than the structure to imitate a notice that ends early; the
    // fields are filled in all the same.
    explicit InterfaceChange(const GUID& guid, DWORD size = sizeof(DEV_BROADCAST_DEVICEINTERFACE_W))
    {
        broadcast.dbcc_size = size;
        broadcast.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        broadcast.dbcc_classguid = guid;
    }
    // The value is the address of the member, so the object must outlive each use of it.
    std::intptr_t Param() const { return reinterpret_cast<std::intptr_t>(&broadcast); }
};

TEST(WinDevice, EachInterfaceClassHasAGuidOfItsOwn)
{
    for (int number = FirstInterfaceClass; number <= LastInterfaceClass; ++number) {
        const GUID* guid = InterfaceClassGuid(static_cast<InterfaceClass>(number));
        ASSERT_NE(guid, nullptr);
        InterfaceClass back{};
        // The way back from GUID to class proves the GUIDs distinct: if two classes shared one,
        // the lookup would give the same class for both and one of the comparisons would fail.
        ASSERT_TRUE(InterfaceClassOf(*guid, back));
        EXPECT_EQ(static_cast<int>(back), number);
    }
    EXPECT_EQ(InterfaceClassGuid(static_cast<InterfaceClass>(0)), nullptr);
}

TEST(WinDevice, DeviceChangeOfTheDriversInterfacesAsksForARescan)
{
    // A message-only window is enough here, since the registration needs just a window handle to
    // send notices to.
    HWND window = CreateWindowExW(0, L"STATIC", L"notices", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr) << GetLastError();
    {
        // The inner scope destroys the notices object before its window is destroyed.
        CWinDeviceNotices notices(window);
        EXPECT_TRUE(notices.Registered());
    }
    DestroyWindow(window);

    const GUID& generic = *InterfaceClassGuid(InterfaceClass::Generic);
    const GUID& sonda = *InterfaceClassGuid(InterfaceClass::Sonda);
    const GUID foreign = {0x12345678, 0x1234, 0x1234, {1, 2, 3, 4, 5, 6, 7, 8}};
    const InterfaceChange genericChange(generic);
    const InterfaceChange sondaChange(sonda);
    const InterfaceChange foreignChange(foreign);
    // The stated size ends 8 bytes into the 16-byte class GUID. The memory behind it holds the
    // driver's full GUID, so a check that ignores the size would wrongly accept it.
    const InterfaceChange cutShort(generic, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) + 8);
    // Another kind of device shares only this short header, so the type has to be checked before
    // the class GUID is read.
    DEV_BROADCAST_HDR volume{};
    volume.dbch_size = sizeof volume;
    volume.dbch_devicetype = DBT_DEVTYP_VOLUME;

    // A rescan needs all of it at once: an arrival or a completed removal, an interface notice
    // long enough to hold its GUID, and a GUID of the driver's own. Each false case breaks one of
    // these conditions, and the last one carries no notice at all.
    const struct {
        const char* what;
        std::uintptr_t wParam;
        std::intptr_t lParam;
        bool rescan;
    } cases[] = {
        {"arrival", DBT_DEVICEARRIVAL, genericChange.Param(), true},
        {"removal", DBT_DEVICEREMOVECOMPLETE, sondaChange.Param(), true},
        {"query before removal", DBT_DEVICEQUERYREMOVE, genericChange.Param(), false},
        {"another class", DBT_DEVICEARRIVAL, foreignChange.Param(), false},
        {"a volume", DBT_DEVICEARRIVAL, reinterpret_cast<std::intptr_t>(&volume), false},
        {"cut short", DBT_DEVICEARRIVAL, cutShort.Param(), false},
        {"nothing attached", DBT_DEVICEARRIVAL, 0, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsDriverDeviceChange(c.wParam, c.lParam), c.rescan) << c.what;
}

}  // namespace
}  // namespace WinDriverTest
