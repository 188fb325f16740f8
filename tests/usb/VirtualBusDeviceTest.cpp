// The device library of the virtual bus, spoken to byte by byte by a host
// socket of the test's own: the packets as the bus defines them, one
// handle at a time, malformed packets, plugging.

#include "DriverFixture.h"

#include "orbo/usb/driver/VirtualBusPacket.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace DriverTest {
namespace {

using Orbo::USB::Driver::Access;
using Orbo::USB::Driver::MaxTransferSize;

// One host connection, raw.
class CRawHost {
public:
    explicit CRawHost(const std::string& path)
    {
        m_socket = socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(connect(m_socket, reinterpret_cast<sockaddr*>(&address), sizeof address), 0) << path;
    }
    ~CRawHost() { close(m_socket); }
    CRawHost(const CRawHost&) = delete;
    CRawHost& operator=(const CRawHost&) = delete;

    void Send(const Bytes& packet)
    {
        EXPECT_EQ(send(m_socket, packet.data(), packet.size(), MSG_NOSIGNAL), static_cast<ssize_t>(packet.size()));
    }

    // The next packet; empty when the device hung up or nothing came.
    Bytes Receive(bool* hungUp = nullptr)
    {
        pollfd readable{m_socket, POLLIN, 0};
        Bytes packet(MaxTransferSize + 16);
        ssize_t size = -1;
        if (poll(&readable, 1, 5000) == 1)
            size = recv(m_socket, packet.data(), packet.size(), 0);
        if (hungUp)
            *hungUp = size == 0;
        packet.resize(size > 0 ? static_cast<std::size_t>(size) : 0);
        return packet;
    }

    bool HungUp()
    {
        bool hungUp = false;
        const Bytes rest = Receive(&hungUp);
        return hungUp && rest.empty();
    }

    // OPEN, and the status of OPENED (-1 when no proper OPENED came).
    int Open(Access access)
    {
        Send({1, static_cast<std::uint8_t>(access)});
        const Bytes reply = Receive();
        if (reply.size() != 5 || reply[0] != 2)
            return -1;
        return reply[1] | reply[2] << 8 | reply[3] << 16 | reply[4] << 24;
    }

    int Socket() const { return m_socket; }

private:
    int m_socket = -1;
};

// Handle events and frames that the device reported.
struct CLog {
    std::mutex lock;
    std::vector<std::string> events;
    void Add(std::string event)
    {
        std::lock_guard<std::mutex> guard(lock);
        events.push_back(std::move(event));
    }
    std::vector<std::string> Take()
    {
        std::lock_guard<std::mutex> guard(lock);
        return std::exchange(events, {});
    }
};

class CDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { m_before = Resources::Now(); }
    void TearDown() override
    {
        m_device.reset();
        EXPECT_TRUE(WaitFor([&] { return Resources::Now() == m_before; }, 2s))
            << "before: " << m_before << "; after: " << Resources::Now();
    }

    VUsb::CVirtualDevice& Device(const std::string& name = "dev")
    {
        m_device = std::make_unique<VUsb::CVirtualDevice>(m_bus.Path(), 1, name);
        m_device->SetControlTable(InstrumentTable());
        m_device->SetHandleHandler([this](bool open, Access access) {
            m_log.Add(std::string(open ? "open " : "close ") + (access == Access::Data ? "data" : "query"));
        });
        m_device->SetBulkOutHandler([this](const std::uint8_t* frame, std::size_t size) {
            m_log.Add("frame " + std::string(frame, frame + size));
        });
        return *m_device;
    }

    // The device's events, once `count` of them came (callbacks run on the
    // device thread, after the host may already have seen the effect).
    std::vector<std::string> Collect(std::size_t count)
    {
        std::vector<std::string> seen;
        WaitFor([&] {
            for (std::string& event : m_log.Take())
                seen.push_back(std::move(event));
            return seen.size() >= count;
        });
        return seen;
    }

    CBusFolder m_bus;
    Resources m_before;
    CLog m_log;
    std::unique_ptr<VUsb::CVirtualDevice> m_device;
};

using Wire = CDeviceTest;

TEST_F(Wire, PacketsAsTheBusDefinesThem)
{
    VUsb::CVirtualDevice& device = Device();
    ASSERT_EQ(device.Plug(), 0);
    CRawHost host(device.Path());
    EXPECT_EQ(host.Open(Access::Data), 0);

    // IOCTL: code and size wanted little-endian; the reply at most that long.
    host.Send({3, 0x80, 0x20, 0x22, 0x00, 0xFF, 0, 0, 0});
    const std::string tag = "KORVLUSB 3.02";
    Bytes expected{4, 0, 0, 0, 0};
    expected.insert(expected.end(), tag.begin(), tag.end());
    EXPECT_EQ(host.Receive(), expected);
    host.Send({3, 0x80, 0x20, 0x22, 0x00, 0x04, 0, 0, 0});
    EXPECT_EQ(host.Receive(), (Bytes{4, 0, 0, 0, 0, 'K', 'O', 'R', 'V'}));
    // ControlTransfer: the setup packet is the input.
    host.Send({3, 0x00, 0x21, 0x22, 0x00, 0x02, 0, 0, 0, 0xC0, 4, 0, 0, 0, 0, 2, 0});
    EXPECT_EQ(host.Receive(), (Bytes{4, 0, 0, 0, 0, 0x38, 0x01}));
    host.Send({3, 0x00, 0x21, 0x22, 0x00, 0x02, 0, 0, 0, 0xC0, 0x77, 0, 0, 0, 0, 2, 0});
    EXPECT_EQ(host.Receive(), (Bytes{4, 32, 0, 0, 0}));  // stalled: EPIPE

    host.Send({5, 'a', 'b', 'c'});
    EXPECT_EQ(Collect(2), (std::vector<std::string>{"open data", "frame abc"}));

    const Bytes frame{1, 2, 3};
    ASSERT_TRUE(device.SendBulkIn(frame.data(), frame.size()));
    EXPECT_EQ(host.Receive(), (Bytes{6, 1, 2, 3}));
    const Bytes packet = Frame(16, 40);
    ASSERT_TRUE(device.SendInterrupt(packet.data()));
    Bytes interrupt{7};
    interrupt.insert(interrupt.end(), packet.begin(), packet.end());
    EXPECT_EQ(host.Receive(), interrupt);
    ASSERT_TRUE(device.SendBulkInError(5));
    EXPECT_EQ(host.Receive(), (Bytes{8, 5, 0, 0, 0}));
    ASSERT_TRUE(device.SendInterruptError(0x01020304));
    EXPECT_EQ(host.Receive(), (Bytes{9, 4, 3, 2, 1}));
}

TEST_F(Wire, OneHandleAtATime)
{
    VUsb::CVirtualDevice& device = Device();
    ASSERT_EQ(device.Plug(), 0);
    {
        CRawHost holder(device.Path());
        ASSERT_EQ(holder.Open(Access::Query), 0);
        CRawHost other(device.Path());
        EXPECT_EQ(other.Open(Access::Data), 1);
        EXPECT_TRUE(other.HungUp());
        // Sends go to a data handle only.
        const Bytes frame{1};
        EXPECT_FALSE(device.SendBulkIn(frame.data(), frame.size()));
    }
    // A host that closed its handle and opens again at once is granted.
    for (int i = 0; i < 50; ++i) {
        CRawHost host(device.Path());
        ASSERT_EQ(host.Open(i % 2 ? Access::Data : Access::Query), 0) << "round " << i;
    }
    const std::vector<std::string> events = Collect(102);
    ASSERT_EQ(events.size(), 102u);
    EXPECT_EQ(events[0], "open query");
    EXPECT_EQ(events[1], "close query");
    EXPECT_EQ(events[101], "close data");
}

struct HostCase {
    const char* what;
    Access access;  // of the handle first granted, if `open`
    bool open;
    Bytes packet;
};

TEST_F(Wire, MalformedPacketsFromTheHostCloseTheConnection)
{
    Bytes oversized(MaxTransferSize + 2, 'x');
    oversized[0] = 5;
    const HostCase cases[] = {
        {"IOCTL before OPEN", Access::Query, false, {3, 0x80, 0x20, 0x22, 0, 4, 0, 0, 0}},
        {"OPEN for no known access", Access::Query, false, {1, 3}},
        {"OPEN too long", Access::Query, false, {1, 2, 0}},
        {"OPEN too short", Access::Query, false, {1}},
        {"unknown type", Access::Data, true, {0x20, 1, 2}},
        {"second OPEN", Access::Data, true, {1, 2}},
        {"device-to-host type", Access::Data, true, {6, 1, 2}},
        {"IOCTL shorter than its fields", Access::Data, true, {3, 0x80, 0x20, 0x22, 0, 4, 0, 0}},
        {"BULK_OUT on a query handle", Access::Query, true, {5, 'q'}},
        {"BULK_OUT over 49,152 bytes", Access::Data, true, oversized},
    };
    VUsb::CVirtualDevice& device = Device();
    ASSERT_EQ(device.Plug(), 0);
    for (const HostCase& c : cases) {
        SCOPED_TRACE(c.what);
        {
            CRawHost host(device.Path());
            if (c.open) {
                ASSERT_EQ(host.Open(c.access), 0);
            }
            host.Send(c.packet);
            EXPECT_TRUE(host.HungUp());
        }
        // Nothing of it reached the device's callbacks; the next host is
        // served, and its events come after whatever the first host caused.
        std::vector<std::string> expected;
        if (c.open)
            expected = {std::string("open ") + (c.access == Access::Data ? "data" : "query"),
                        std::string("close ") + (c.access == Access::Data ? "data" : "query")};
        {
            CRawHost next(device.Path());
            EXPECT_EQ(next.Open(Access::Query), 0);
        }
        expected.push_back("open query");
        expected.push_back("close query");
        EXPECT_EQ(Collect(expected.size()), expected);
    }
}

using Plugging = CDeviceTest;

TEST_F(Plugging, EachPlugTakesANameNotUsedBefore)
{
    VUsb::CVirtualDevice& device = Device("fennik5");
    EXPECT_EQ(device.Path(), "");
    ASSERT_EQ(device.Plug(), 0);
    EXPECT_EQ(device.Plug(), EALREADY);
    const std::string first = device.Path();
    EXPECT_EQ(first, m_bus.Path() + "/1-fennik5.1");
    struct stat info;
    ASSERT_EQ(lstat(first.c_str(), &info), 0);
    EXPECT_TRUE(S_ISSOCK(info.st_mode));

    device.Unplug();
    EXPECT_FALSE(device.IsPlugged());
    EXPECT_NE(lstat(first.c_str(), &info), 0);
    // A name left behind by someone else is skipped, never replaced.
    const std::string stale = m_bus.Path() + "/1-fennik5.2";
    close(open(stale.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0600));
    ASSERT_EQ(device.Plug(), 0);
    EXPECT_EQ(device.Path(), m_bus.Path() + "/1-fennik5.3");
    ASSERT_EQ(lstat(stale.c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    // Only device names are bound: the folder holds the socket and the file.
    EXPECT_EQ(CountEntries(m_bus.Path().c_str()), 2u);

    VUsb::CVirtualDevice badName(m_bus.Path(), 1, "bad name");
    EXPECT_EQ(badName.Plug(), EINVAL);
}

// The virtual instrument reboots from inside its own callback.
TEST_F(Plugging, ReplugFromACallback)
{
    VUsb::CVirtualDevice& device = Device();
    device.SetBulkOutHandler([&](const std::uint8_t*, std::size_t) {
        device.Unplug();
        EXPECT_EQ(device.Plug(), 0);
    });
    ASSERT_EQ(device.Plug(), 0);
    const std::string first = device.Path();
    CRawHost host(first);
    ASSERT_EQ(host.Open(Access::Data), 0);
    host.Send({5, 'r'});
    EXPECT_TRUE(host.HungUp());
    EXPECT_TRUE(WaitFor([&] { return device.PlugCount() == 2; }));
    CRawHost again(device.Path());
    EXPECT_EQ(again.Open(Access::Data), 0);
}

// A host that takes nothing: a send waits, and unplugging ends the wait.
TEST_F(Plugging, UnplugEndsASendThatWaits)
{
    VUsb::CVirtualDevice& device = Device();
    ASSERT_EQ(device.Plug(), 0);
    CRawHost host(device.Path());
    ASSERT_EQ(host.Open(Access::Data), 0);
    std::atomic<int> sent{0};
    std::atomic<bool> gaveUp{false};
    std::thread sender([&] {
        const Bytes frame = Frame(MaxTransferSize, 1);
        while (device.SendBulkIn(frame.data(), frame.size()))
            ++sent;
        gaveUp = true;
    });
    // The sender stalls once the socket is full.
    EXPECT_TRUE(WaitFor([&] { return device.SendWaiting(); }));
    EXPECT_GT(sent.load(), 0);
    EXPECT_FALSE(gaveUp);
    device.Unplug();
    sender.join();
    EXPECT_TRUE(gaveUp);
    EXPECT_TRUE(host.Receive().size() > 0);  // what was sent stays readable
}

TEST_F(Plugging, DestroyingTheDeviceHangsUpOnItsHost)
{
    VUsb::CVirtualDevice& device = Device();
    ASSERT_EQ(device.Plug(), 0);
    const std::string path = device.Path();
    CRawHost host(path);
    ASSERT_EQ(host.Open(Access::Data), 0);
    m_device.reset();
    EXPECT_TRUE(host.HungUp());
    struct stat info;
    EXPECT_NE(lstat(path.c_str(), &info), 0);
}

}  // namespace
}  // namespace DriverTest
