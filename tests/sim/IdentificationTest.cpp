// What the instrument can be told about identification: leave at one of
// its answers, answer control requests late or never, report no serial
// number, another serial or another product. Each as the updater's driver
// layer sees it on the bus.

#include "SimFixture.h"

#include <array>
#include <cerrno>
#include <filesystem>

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/UsbRequests.h"

namespace SimTest {
namespace {

namespace Ctrl = Talq::Protocol::Ctrl;
namespace Driver = Orbo::USB::Driver;
namespace Request = Orbo::USB::Request;
using Sim::ControlRef;
using Sim::LeaveOnControl;
using Sim::LeaveWay;

using SetupPacket = std::array<std::uint8_t, 8>;

// Identifies a simulated instrument with raw control requests and checks what the host sees when
// it leaves, answers late or has an unusual identity. The constants are USB setup packets that Ask
// sends, opening and closing a query handle for each, so no handle outlives a request and a later
// error can come from the open itself. Code does the same for the driver's own codes. Each test
// walks a table of cases, builds the settings before Start and destroys the instrument at the end
// of the case, so that the next one begins afresh.
constexpr SetupPacket kDeviceDescriptor{0x80, 6, 0, 1, 0, 0, 18, 0};
constexpr SetupPacket kUnitName{0xC1, 6, 0, 0, 0, 0, 64, 0};  // the last request of identification
// Asks for the 2-byte head of string 3, whose first byte is the length of the whole descriptor;
// kString3 is the same request with room for 255 bytes, the most that length byte can name.
constexpr SetupPacket kSerialLength{0x80, 6, 3, 3, 0x09, 0x04, 2, 0};
constexpr SetupPacket kString3{0x80, 6, 3, 3, 0x09, 0x04, 255, 0};

// Ask hides the base fixture's Ask for protocol messages; here it sends a control request. It
// takes the path as a parameter so that a test can still try the one the instrument has left.
class Identification : public CSimTest {
protected:
    // One control request on a query handle of its own, as identification
    // opens one: 0 or the error of the open or of the request.
    int Ask(const std::string& path, const SetupPacket& setup, Bytes* answer = nullptr)
    {
        Handle handle = Driver::InvalidHandle;
        if (const int error = m_driver.Open(path, Driver::Access::Query, handle))
            return error;
        Bytes bytes(256);
        std::size_t returned = 0;
        const int error = m_driver.Ioctl(handle, Driver::ControlCode::ControlTransfer, setup.data(), setup.size(),
                                         bytes.data(), bytes.size(), returned);
        // Closed whether or not the request failed. The answer is then cut to what came back,
        // empty if nothing did, and is handed over on failure too; a failed open leaves the
        // caller's bytes untouched.
        m_driver.Close(handle);
        bytes.resize(returned);
        if (answer)
            *answer = bytes;
        return error;
    }
    // A driver control code (no control request) on a query handle.
    int Code(std::uint32_t code, Bytes& answer)
    {
        Handle handle = Driver::InvalidHandle;
        if (const int error = m_driver.Open(m_instrument->Path(), Driver::Access::Query, handle))
            return error;
        answer.assign(64, 0);
        std::size_t returned = 0;
        const int error = m_driver.Ioctl(handle, code, nullptr, 0, answer.data(), answer.size(), returned);
        m_driver.Close(handle);
        answer.resize(returned);
        return error;
    }
    // Reboots into update mode through the data pipe.
    void RebootIntoUpdateMode()
    {
        // The request travels over the data pipe, so a connection is needed first, and the old
        // path must be noted before the restart. Disconnect closes that connection again, as the
        // requests that follow use query handles.
        Connect();
        const std::string before = m_instrument->Path();
        Ctrl::CReqReboot request(&m_ctrl);
        request.target = 4;
        Send(TalqTest::WriteFrame(request));
        Reconnect(before);
        Disconnect();
        ASSERT_EQ(m_instrument->CurrentMode(), Mode::UpdateMode);
    }
};

TEST_F(Identification, LeavesOnceAsTheChosenAnswerGoesOut)
{
    struct Case {
        const char* name;
        LeaveOnControl leave;
        SetupPacket asked;
        bool rebootFirst;  // the leave is meant for update mode
        int afterwards;    // what opening the old path then gives
        bool comesBack;
    };
    using Kind = ControlRef::Kind;
    // In leave stand the request that sets it off, the mode it counts in, the way of leaving and
    // the wait before coming back, {} for staying away. The first must match asked: {Kind::Vendor,
    // 6} is kUnitName, {Kind::Descriptor, 0} is kDeviceDescriptor and {Kind::String, 3} is
    // kSerialLength. afterwards follows from the way: a socket file with no listener refuses the
    // connection, a file that is gone gives ENOENT.
    const Case cases[] = {
        {"dies as the unit name goes out", {{Kind::Vendor, 6}, Mode::OperatingSystem, LeaveWay::Die, {}},
         kUnitName, false, ECONNREFUSED, false},
        {"pulled as the device descriptor goes out", {{Kind::Descriptor, 0}, Mode::OperatingSystem, LeaveWay::Pull, {}},
         kDeviceDescriptor, false, ENOENT, false},
        {"pulled at the serial's length, back later", {{Kind::String, 3}, Mode::OperatingSystem, LeaveWay::Pull, 200},
         kSerialLength, false, ENOENT, true},
        {"dies in update mode after the restart", {{Kind::Vendor, 6}, Mode::UpdateMode, LeaveWay::Die, {}},
         kUnitName, true, ECONNREFUSED, false},
        {"pulled in update mode, back later", {{Kind::Vendor, 6}, Mode::UpdateMode, LeaveWay::Pull, 200},
         kUnitName, true, ENOENT, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        settings.leaveOn = c.leave;
        Start(settings);
        if (c.rebootFirst) {
            // Identification in the other mode is answered in full.
            EXPECT_EQ(Ask(m_instrument->Path(), c.asked), 0);
            ASSERT_TRUE(m_instrument->IsPlugged());
            RebootIntoUpdateMode();
        }
        // Other requests first: only the chosen one leaves.
        const std::string path = m_instrument->Path();
        for (const SetupPacket& other : {kDeviceDescriptor, kSerialLength, kUnitName}) {
            if (other != c.asked) {
                EXPECT_EQ(Ask(path, other), 0);
            }
        }
        ASSERT_TRUE(m_instrument->IsPlugged());

        Bytes answer;
        EXPECT_EQ(Ask(path, c.asked, &answer), 0) << "the answer itself goes out";
        EXPECT_FALSE(answer.empty());
        // The answer comes before the departure, so the change of path has to be waited for;
        // testing for the file at once could be too early.
        ASSERT_TRUE(WaitFor([&] { return m_instrument->Path() != path; }));
        EXPECT_EQ(std::filesystem::exists(path), c.leave.way == LeaveWay::Die) << "a dead process's socket stays";
        EXPECT_EQ(Ask(path, c.asked), c.afterwards);

        if (c.comesBack) {
            ASSERT_TRUE(WaitFor([&] { return m_instrument->IsPlugged(); }));
            const std::string back = m_instrument->Path();
            EXPECT_NE(back, path) << "plugged under a new name";
            EXPECT_EQ(Ask(back, c.asked), 0);
            EXPECT_TRUE(m_instrument->IsPlugged()) << "it leaves once";
            // The mode outlives the absence: pulled in update mode, it is back in update mode.
            EXPECT_EQ(m_instrument->CurrentMode(), c.leave.mode);
        } else {
            EXPECT_FALSE(m_instrument->IsPlugged());
            // Plugged again by the test: a later update finds it whole.
            ASSERT_EQ(m_instrument->Plug(), 0);
            EXPECT_EQ(Ask(m_instrument->Path(), c.asked), 0);
            EXPECT_TRUE(m_instrument->IsPlugged()) << "it leaves once";
        }
        // The instrument is destroyed before the check, as its end is what removes the socket that
        // LeaveWay::Die left behind.
        m_instrument.reset();
        EXPECT_FALSE(std::filesystem::exists(path)) << "ended in good order, it leaves no dead socket";
    }
}

TEST_F(Identification, ControlRequestsLateOrNeverAnswered)
{
    struct Case {
        const char* name;
        int delayMs;
        bool stall;
        int error;  // of the request
    };
    // The host's limit lies between the two delays: 200 ms is answered in full, 1500 ms ends in
    // ETIMEDOUT, and a stalled request ends the same way.
    const Case cases[] = {
        {"a little late", 200, false, 0},
        {"later than the host waits", 1500, false, ETIMEDOUT},
        {"never", 0, true, ETIMEDOUT},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        settings.controlDelayMs = c.delayMs;
        settings.stallControl = c.stall;
        Start(settings);
        Bytes answer;
        EXPECT_EQ(Ask(m_instrument->Path(), kDeviceDescriptor, &answer), c.error);
        if (c.error == 0) {
            ASSERT_EQ(answer.size(), 18u);
            // Byte 10 is the low half of the product number, here the default 45; the test below
            // sets 46.
            EXPECT_EQ(answer[10], 45);
        }
        // The driver's own codes are not control requests: answered at once.
        Bytes tag;
        EXPECT_EQ(Code(Driver::ControlCode::GetDriverTag, tag), 0);
        EXPECT_EQ(std::string(tag.begin(), tag.begin() + 8), "KORVLUSB");
        EXPECT_TRUE(m_instrument->IsPlugged());
        m_instrument.reset();
    }
}

TEST_F(Identification, SerialAndProductAsTold)
{
    std::string longSerial = "\x1b[31m";
    // After the 5 characters of the escape, the character at position i is 'A' + i % 26, so the
    // first one added is F. The varied text makes a wrong cut or a shift visible.
    while (longSerial.size() < 200)
        longSerial += static_cast<char>('A' + longSerial.size() % 26);

    struct Case {
        const char* name;
        std::function<void(InstrumentSettings&)> set;
        std::function<void(const std::string& path)> check;
    };
    auto serialIndex = [&] {
        Bytes index;
        EXPECT_EQ(Code(Driver::ControlCode::GetThirdStringIndex, index), 0);
        return index.size() == 1 ? int(index[0]) : -1;
    };
    auto serial = [&](const std::string& path) {
        Bytes descriptor;
        EXPECT_EQ(Ask(path, kString3, &descriptor), 0);
        std::string text;
        // Skips the two head bytes and takes the low byte of each UTF-16 unit, enough for the
        // ASCII serials used here. A 254-byte descriptor gives positions 2 to 252, so 126
        // characters.
        for (std::size_t i = 2; i + 1 < descriptor.size(); i += 2)
            text += static_cast<char>(descriptor[i]);
        return text;
    };
    const Case cases[] = {
        {"no serial string", [](InstrumentSettings& s) { s.noSerial = true; },
         [&](const std::string& path) {
             EXPECT_EQ(serialIndex(), 0) << "index 0: none";
             Bytes descriptor;
             ASSERT_EQ(Ask(path, kDeviceDescriptor, &descriptor), 0);
             ASSERT_EQ(descriptor.size(), 18u);
             EXPECT_EQ(descriptor[16], 0) << "iSerialNumber";
             EXPECT_EQ(Ask(path, kString3), EPIPE) << "no string 3";
         }},
        {"escapes, 200 characters: a descriptor's 126", [&](InstrumentSettings& s) { s.serial = longSerial; },
         [&](const std::string& path) {
             EXPECT_EQ(serialIndex(), 3);
             // The length byte allows 255 at most: 2 + 2 * 126 = 254 fits, a 127th character would
             // need 256.
             EXPECT_EQ(serial(path), longSerial.substr(0, 126));
         }},
        {"empty", [](InstrumentSettings& s) { s.serial.clear(); },
         [&](const std::string& path) { EXPECT_EQ(serial(path), ""); }},
        {"another product id", [](InstrumentSettings& s) { s.productId = 46; },
         [&](const std::string& path) {
             Bytes descriptor;
             ASSERT_EQ(Ask(path, kDeviceDescriptor, &descriptor), 0);
             ASSERT_EQ(descriptor.size(), 18u);
             EXPECT_EQ(descriptor[10] | descriptor[11] << 8, 46);
             // The file name begins with the interface class, which this case leaves alone;
             // compare the held case, where class 3 gives 3-fennik.1.
             EXPECT_EQ(std::filesystem::path(path).filename().string().substr(0, 2), "1-");
         }},
        {"another product's class, held", [](InstrumentSettings& s) { s.interfaceClass = 3, s.held = true; },
         [&](const std::string& path) {
             // Held, it cannot be opened: its class is all that tells it.
             EXPECT_EQ(std::filesystem::path(path).filename().string(), "3-fennik.1");
             EXPECT_EQ(Ask(path, kDeviceDescriptor), EBUSY);
             std::vector<std::string> paths;
             ASSERT_EQ(m_driver.Enumerate(Driver::InterfaceClass::Vintra, paths), 0);
             EXPECT_EQ(paths, std::vector<std::string>{path});
             paths.clear();
             ASSERT_EQ(m_driver.Enumerate(Driver::InterfaceClass::Generic, paths), 0);
             EXPECT_TRUE(paths.empty()) << "not among the Fennik's class";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        c.set(settings);
        Start(settings);
        c.check(m_instrument->Path());
        m_instrument.reset();
    }
}

}  // namespace
}  // namespace SimTest
