// The instrument as the updater first meets it: identification in each
// mode, the version chain, reboots that come back under a new name, a
// holder that refuses every open, and frames that fail their checks.

#include "SimFixture.h"

#include <cerrno>

#include "orbo/usb/driver/DriverTypes.h"
#include "talq/port/Crc16.h"

namespace SimTest {
namespace {

namespace Ctrl = Talq::Protocol::Ctrl;
using Orbo::USB::Driver::Access;

using InstrumentModes = CSimTest;

// The whole sequence runs once per mode, each time on a fresh instrument. Start destroys the
// previous one before it plugs in the next, and the plug name ends in .1 in both rounds.
TEST_F(InstrumentModes, IdentifiesWithTheRunningModesNumbers)
{
    struct Case {
        Mode start;
        std::uint32_t imageType, osVersion, osBuild;
    };
    for (const Case c : {Case{Mode::OperatingSystem, 0, 120, 900}, Case{Mode::UpdateMode, 4, 210, 31}}) {
        SCOPED_TRACE(c.imageType);
        InstrumentSettings settings;
        settings.startMode = c.start;
        settings.hardwareRevision = 7;
        Start(settings);
        Connect();
        EXPECT_EQ(Vendor(1), 7u);
        EXPECT_EQ(Vendor(2), c.imageType);
        EXPECT_EQ(Vendor(4), c.osVersion);
        EXPECT_EQ(Vendor(5), c.osBuild);
        // Four bytes are asked for, and Vendor expects exactly that many back: 00 C0 00 00, lowest
        // byte first, is 0xC000 or 49152.
        EXPECT_EQ(Vendor(8, 0xC0, 4), 49152u);
        EXPECT_EQ(Vendor(9, 0xC1), 0u);  // kind: main unit
        EXPECT_EQ(m_instrument->Path(), m_bus.Path() + "/1-fennik.1");
        // Start does not close the host's handle and Connect would overwrite it, so each round has
        // to let go of its own.
        Disconnect();
    }
}

TEST_F(InstrumentModes, AnswersTheVersionChainIncludingAComponentItCannotReport)
{
    InstrumentSettings settings;
    settings.unreportedComponents = {1};
    Start(settings);
    Connect();

    Ctrl::CQryVersion version(&m_ctrl);
    ASSERT_TRUE(Ask(version));
    EXPECT_EQ(m_ctrl.lastVersion.swType, 0);
    EXPECT_EQ(m_ctrl.lastVersion.word2, 120);
    EXPECT_EQ(m_ctrl.lastVersion.word3, 900);

    Ctrl::CQryProtocol protocols(&m_ctrl);
    ASSERT_TRUE(Ask(protocols));
    EXPECT_FALSE(m_ctrl.lastProtocol.IsSupported(2)) << "IT only in update mode";
    EXPECT_TRUE(m_ctrl.lastProtocol.IsSupported(6));
    EXPECT_EQ(m_ctrl.lastProtocol.GetProtocolVersion(6), 1);
    EXPECT_TRUE(m_ctrl.lastProtocol.IsSupported(7));

    struct Case {
        int swType, result, version, build;
    };
    // A component that cannot be reported still gets a reply: Ask succeeds, the result is 3 and
    // both numbers are 0xFFFF. The host can therefore tell a refusal from silence.
    const Case cases[] = {
        {0, 0, 120, 900},        // the operating system it runs
        {5, 0, 105, 12},         // boot loader
        {4, 0, 210, 31},         // update mode
        {1, 3, 0xFFFF, 0xFFFF},  // told not to report it
        {2, 3, 0xFFFF, 0xFFFF},  // reserved: nothing to report
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.swType);
        Ctrl::CQryVersionSpec query(&m_ctrl);
        query.swType = c.swType;
        ASSERT_TRUE(Ask(query));
        EXPECT_EQ(m_ctrl.lastVersionSpec.result, c.result);
        EXPECT_EQ(m_ctrl.lastVersionSpec.version, c.version);
        EXPECT_EQ(m_ctrl.lastVersionSpec.build, c.build);
    }
    // The list is compared whole, so an extra, missing or reordered query fails: one version
    // query, one protocol query, then one per case above.
    EXPECT_EQ(m_instrument->Record().Received(7),
              (std::vector<std::string>{"CQryVersion", "CQryProtocol", "CQryVersionSpec", "CQryVersionSpec",
                                        "CQryVersionSpec", "CQryVersionSpec", "CQryVersionSpec"}));
}

TEST_F(InstrumentModes, RebootIntoUpdateModeUnplugsAndComesBackUnderANewName)
{
    Start();
    Connect();
    // Taken before the reboot, because Reconnect knows the new plug only by its path differing
    // from this one.
    const std::string before = m_instrument->Path();
    Ctrl::CReqReboot reboot(&m_ctrl);
    reboot.target = 4;
    // Send and not Ask: no reply frame is expected, only the pending read ending in an error.
    Send(TalqTest::WriteFrame(reboot));
    EXPECT_NE(NextRead().error, 0) << "the host's read ends with the unplug";

    Reconnect(before);
    EXPECT_EQ(m_instrument->Path(), m_bus.Path() + "/1-fennik.2");
    EXPECT_EQ(Vendor(2), 4u);
    EXPECT_EQ(Vendor(4), 210u);
    EXPECT_EQ(m_instrument->CurrentMode(), Mode::UpdateMode);
    Ctrl::CQryProtocol protocols(&m_ctrl);
    ASSERT_TRUE(Ask(protocols));
    EXPECT_TRUE(m_ctrl.lastProtocol.IsSupported(2));
    EXPECT_EQ(m_ctrl.lastProtocol.GetProtocolVersion(2), 3);

    const Sim::InstrumentRecord record = m_instrument->Record();
    // Two plugs against one unplug: the instrument is still plugged in when the record is taken.
    EXPECT_EQ(record.plugs, (std::vector<Mode>{Mode::OperatingSystem, Mode::UpdateMode}));
    EXPECT_EQ(record.unplugs, 1);
}

TEST_F(InstrumentModes, AHeldInstrumentRefusesEveryOpen)
{
    InstrumentSettings settings;
    settings.held = true;
    Start(settings);
    for (Access access : {Access::Query, Access::Data}) {
        // The driver is called directly because Connect asserts that the open succeeds. With a
        // local handle, m_handle stays invalid and TearDown has nothing to close.
        Handle handle = Orbo::USB::Driver::InvalidHandle;
        EXPECT_EQ(m_driver.Open(m_instrument->Path(), access, handle), EBUSY);
    }
}

TEST_F(InstrumentModes, FramesThatFailTheirChecksGetNoReplyAndHarmNothing)
{
    Start();
    Connect();
    Ctrl::CQryVersion version(&m_ctrl);
    const Bytes good = TalqTest::WriteFrame(version);
    ASSERT_FALSE(good.empty());
    Bytes badCrc = good;
    // One flipped bit in the last byte, the low half of the CRC, leaves the rest of the frame
    // intact.
    badCrc.at(badCrc.size() - 1) ^= 1;
    Bytes longer = good;
    longer.push_back(0);
    Bytes unknownProtocol = good;
    unknownProtocol[7] = 16;
    // The CRC is computed again over all but the last two bytes and stored high byte first (0x1234
    // as 12 34), so this frame is refused for its changed byte 7 and not for its checksum.
    const std::uint16_t crc = Talq::Port::Crc16(unknownProtocol.data(), unknownProtocol.size() - 2);
    unknownProtocol[unknownProtocol.size() - 2] = static_cast<std::uint8_t>(crc >> 8);
    unknownProtocol.back() = static_cast<std::uint8_t>(crc);
    const Bytes bad[] = {badCrc, longer, Bytes(good.begin(), good.begin() + 10), unknownProtocol, Bytes{0x00}};
    for (const Bytes& frame : bad)
        Send(frame);
    // IT is not offered in the operating system: no answer either.
    Talq::Protocol::IT::CQryInfo itInfo(&m_it);
    Send(TalqTest::WriteFrame(itInfo));

    // Replies come in order: the first the host sees answers this query.
    ASSERT_TRUE(Ask(version));
    EXPECT_EQ(m_ctrl.handled.size(), 1u);
    const Sim::InstrumentRecord record = m_instrument->Record();
    // Five from the array above; the IT query is well formed and is counted apart, as ignored.
    EXPECT_EQ(record.badFrames, 5);
    EXPECT_EQ(record.ignoredFrames, 1);
    EXPECT_TRUE(m_instrument->IsPlugged());
}

}  // namespace
}  // namespace SimTest
