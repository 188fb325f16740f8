// Every fault the instrument can be told to show, each with what the
// updater then sees on its side of the bus.

#include "SimFixture.h"

#include <cerrno>

#include "orbo/usb/driver/DriverTypes.h"

namespace SimTest {
namespace {

namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;
namespace UI = Talq::Protocol::UI;
using Sim::MessageRef;

// Drives a table of faults through a simulated instrument and checks what arrives on the host's
// side. Each case writes its fault into fresh settings, which must be complete before Start; the
// loop then connects, runs the case's check and disconnects. The checks send messages with Ask or
// Send and read the outcome from handlers such as m_ctrl and m_ui, from the driver's error codes
// or from the instrument's own record. The two references here differ in their last number, which
// picks the first or the second such query.
constexpr MessageRef kFirstQryVersion{7, 0, 1};
constexpr MessageRef kSecondQryVersion{7, 0, 2};

using Faults = CSimTest;

TEST_F(Faults, EachFaultShowsAsTheUpdaterWillSeeIt)
{
    const Bytes data(300, 0x5A);
    auto askVersion = [&] {
        Ctrl::CQryVersion query(&m_ctrl);
        return Ask(query);
    };
    // The path is read before the request is sent, since Reconnect needs the one the instrument
    // had before it restarted.
    auto reboot = [&](int target) {
        const std::string before = m_instrument->Path();
        Ctrl::CReqReboot request(&m_ctrl);
        request.target = target;
        Send(TalqTest::WriteFrame(request));
        Reconnect(before);
    };

    struct Case {
        const char* name;
        std::function<void(InstrumentSettings&)> set;
        std::function<void()> check;
    };
    // Cases that erase or transfer start in update mode. An ASSERT inside a check leaves just that
    // lambda, so the loop still disconnects and goes on to the next case.
    const Case cases[] = {
        {"erase of a sector fails", [](InstrumentSettings& s) { s.startMode = Mode::UpdateMode, s.failEraseSector = 1; },
         [&] {
             // Sectors 0 and 2 on either side show that the fault hits sector 1 alone and does not
             // linger.
             EXPECT_EQ(Erase(0, 1), 0u);
             EXPECT_NE(Erase(1, 1), 0u) << "CAckErase with a nonzero result for sector 1";
             EXPECT_EQ(Erase(2, 1), 0u);
         }},
        {"transfer begin refused", [](InstrumentSettings& s) { s.startMode = Mode::UpdateMode, s.refuseXfrBegin = true; },
         [&] {
             ASSERT_EQ(Erase(0, 1), 0u);
             IT::CReqXfrBegin begin(&m_it);
             begin.length = 10;
             // The refusal is an answer too: Ask succeeds, and the result in the acknowledgement
             // tells of it.
             ASSERT_TRUE(Ask(begin));
             EXPECT_NE(LastAckResult(), 0u);
         }},
        {"data block 1 fails", [](InstrumentSettings& s) { s.startMode = Mode::UpdateMode, s.failDataBlock = 1; },
         [&] {
             ASSERT_EQ(Erase(0, 1), 0u);
             IT::CReqXfrBegin begin(&m_it);
             begin.length = 300;
             ASSERT_TRUE(Ask(begin));
             // Blocks count from 0, so failDataBlock = 1 spares the first and hits the second;
             // expectFailure doubles as the block's number. 200 of the announced 300 bytes are
             // sent, as the transfer need not be finished here.
             for (std::uint32_t expectFailure : {0u, 1u}) {
                 IT::CReqXfrData block(&m_it);
                 block.length = 100;
                 block.data = data.data();
                 ASSERT_TRUE(Ask(block));
                 EXPECT_EQ(LastAckResult() != 0, expectFailure == 1) << "block " << expectFailure;
             }
         }},
        {"wrong end checksum", [](InstrumentSettings& s) { s.startMode = Mode::UpdateMode, s.wrongEndChecksum = true; },
         [&] {
             ASSERT_EQ(Erase(0, 1), 0u);
             EXPECT_NE(Transfer(0, 0, data), 0u) << "CAckXfrEnd nonzero although the sum is right";
         }},
        {"no reply to the first CQryVersion", [](InstrumentSettings& s) { s.dropReplyTo = kFirstQryVersion; },
         [&] {
             Ctrl::CQryVersion query(&m_ctrl);
             // Sent without waiting, because no reply will come. handled was emptied after
             // Connect, so a single entry, the protocol list, shows that no version reply came
             // before it.
             Send(TalqTest::WriteFrame(query));
             Ctrl::CQryProtocol protocols(&m_ctrl);
             ASSERT_TRUE(Ask(protocols));
             EXPECT_EQ(m_ctrl.handled.size(), 1u) << "the next reply is the protocol list";
             EXPECT_EQ(m_ctrl.handled[0].id, Ctrl::CRpyProtocol::kId);
         }},
        {"the CRC of the reply is wrong", [](InstrumentSettings& s) { s.corruptCrcOf = kSecondQryVersion; },
         [&] {
             EXPECT_TRUE(askVersion());
             EXPECT_FALSE(askVersion());
             EXPECT_EQ(m_ctrl.errors, (std::vector<int>{Talq::Port::kMessageCrcError}));
         }},
        {"cable pulled at the first CQryVersion", [](InstrumentSettings& s) { s.unplugOn = kFirstQryVersion; },
         [&] {
             Ctrl::CQryVersion query(&m_ctrl);
             Send(TalqTest::WriteFrame(query));
             EXPECT_EQ(NextRead().error, ENODEV);
             EXPECT_FALSE(m_instrument->IsPlugged());
             EXPECT_EQ(m_instrument->Record().plugs.size(), 1u) << "it stays unplugged";
         }},
        {"bulk read error instead of the reply", [](InstrumentSettings& s) { s.bulkInErrorOn = kFirstQryVersion; },
         [&] {
             Ctrl::CQryVersion query(&m_ctrl);
             Send(TalqTest::WriteFrame(query));
             EXPECT_EQ(NextRead().error, EIO);
             EXPECT_TRUE(askVersion()) << "the next query is answered";
         }},
        {"interrupt read error, reply still comes",
         [](InstrumentSettings& s) { s.interruptErrorOn = kFirstQryVersion; },
         [&] {
             EXPECT_TRUE(askVersion());
             std::uint8_t packet[16];
             std::size_t count = 0;
             // The read is repeated until EIO appears, so anything the interrupt pipe gives before
             // it does not fail the case.
             EXPECT_TRUE(WaitFor([&] { return m_driver.ReadInterruptPacket(m_handle, packet, count) == EIO; }));
         }},
        {"stays in its operating system on a reboot into update mode",
         [](InstrumentSettings& s) { s.stayInOsOnUpdateReboot = true; },
         [&] {
             reboot(4);
             EXPECT_EQ(Vendor(2), 0u);
         }},
        {"comes back after the update with another version",
         [](InstrumentSettings& s) {
             s.startMode = Mode::UpdateMode;
             s.osAfterUpdate = Sim::ComponentVersion{130, 5};
         },
         [&] {
             // Target 0 leads back to the operating system, as 4 leads to update mode; Vendor(4)
             // and Vendor(5) then give the two halves of osAfterUpdate, 130 and 5.
             reboot(0);
             EXPECT_EQ(Vendor(2), 0u);
             EXPECT_EQ(Vendor(4), 130u);
             EXPECT_EQ(Vendor(5), 5u);
         }},
        {"failing display info", [](InstrumentSettings& s) { s.failUiInfo = true; },
         [&] {
             UI::CQryInfo info(&m_ui);
             ASSERT_TRUE(Ask(info));
             EXPECT_NE(m_ui.lastInfo.result, 0u);
             EXPECT_EQ(m_ui.lastInfo.count, 0u);
         }},
        {"IT left out", [](InstrumentSettings& s) { s.startMode = Mode::UpdateMode, s.itVersion.reset(); },
         [&] {
             Ctrl::CQryProtocol protocols(&m_ctrl);
             ASSERT_TRUE(Ask(protocols));
             EXPECT_FALSE(m_ctrl.lastProtocol.IsSupported(2));
             EXPECT_TRUE(m_ctrl.lastProtocol.IsSupported(7));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        c.set(settings);
        Start(settings);
        Connect();
        // Cleared after Connect, since checks look at handled[0] and at the whole error list and
        // must see their own traffic alone.
        m_ctrl.handled.clear();
        m_ctrl.errors.clear();
        c.check();
        Disconnect();
    }
}

}  // namespace
}  // namespace SimTest
