// The whole update: the engine and the image-transfer client against the
// virtual Fennik 5 over the real USB layer and a bus (see EngineFixture.h),
// in the toolkit's event loop.

#include <gtest/gtest.h>

#include <cmath>

#include "EngineFixture.h"
#include "orbo/protocol/ui/UIProtocol.h"
#include "support/EventLoop.h"
#include "support/Toolkit.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/ui/UIBase.h"
#include "update/ITProtocol.h"

namespace EngineTest {
namespace {

using FennikTest::RunUntil;
using Sim::InstrumentSettings;
using Sim::MessageRef;
namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;
namespace UI = Talq::Protocol::UI;

constexpr std::uint32_t kCtrl = Ctrl::CCtrlBase::kProtocolId;
constexpr std::uint32_t kIt = IT::CITBase::kProtocolId;
constexpr std::uint32_t kUi = UI::CUIBase::kProtocolId;
constexpr std::uint32_t kSectorSize = 65536;
constexpr std::uint32_t kBlockSize = 49152 - 22;

class UpdateTest : public EngineFixture {
protected:
    // The flash begins with the carried container.
    void ExpectFlashHoldsContainer()
    {
        const std::vector<std::uint8_t> flash = m_instrument->Flash();
        const std::vector<std::uint8_t> container = ContainerBytes();
        ASSERT_GE(flash.size(), container.size());
        EXPECT_TRUE(std::equal(container.begin(), container.end(), flash.begin()))
            << "the flash does not hold the container";
    }

    // Nothing of the run is left waiting: no time-out of the engine or of
    // its transfer client is armed.
    void ExpectNothingArmed()
    {
        EXPECT_FALSE(m_engine->IsRunning()) << "the engine's time-out is armed";
        EXPECT_FALSE(m_engine->IsRestartBoundArmed()) << "the restart bound is armed";
        if (CITProtocol* transfer = m_engine->GetTransfer()) {
            EXPECT_FALSE(transfer->IsRunning()) << "the client's time-out is armed";
            if (auto* display = transfer->GetDisplay()) {
                EXPECT_FALSE(display->IsRunning()) << "the display's time-out is armed";
            }
        }
    }

    // Runs out every reply time-out still armed, as if its minute had
    // passed.
    void RunOutArmedTimeouts()
    {
        if (m_engine->IsRunning())
            FireTimeout(*m_engine);
        if (CITProtocol* transfer = m_engine->GetTransfer(); transfer && transfer->IsRunning())
            FireTimeout(*transfer);
    }

    // Ready, then the button pressed.
    void StartFrom(InstrumentSettings settings)
    {
        PlugInstrument(std::move(settings));
        StartEngine();
        ASSERT_TRUE(WaitReady()) << m_progress.status;
        ASSERT_TRUE(StartUpdate()) << m_progress.status;
    }
};

// The percentages of one run over the container, as the window and the
// display get them.
struct Percentages {
    std::vector<int> erase;  // after each sector but the last
    std::vector<int> data;   // 30, then after each block
};

Percentages ExpectedPercentages(std::uint32_t total)
{
    Percentages p;
    const auto sectors = static_cast<std::uint32_t>(std::ceil(double(total) / kSectorSize));
    for (std::uint32_t k = 1; k < sectors; ++k)
        p.erase.push_back(static_cast<int>(double(k) / sectors * 30));
    for (std::uint32_t sent = 0;; sent = std::min(total, sent + kBlockSize)) {
        p.data.push_back(static_cast<int>(double(sent) / total * 70 + 30));
        if (sent == total)
            break;
    }
    return p;
}

TEST_F(UpdateTest, UpdatesAnInstrumentRunningItsOperatingSystem)
{
    StartFrom({});
    ASSERT_TRUE(WaitSettled()) << m_progress.status;

    EXPECT_EQ(m_progress.status, "Update completed successfully.");
    EXPECT_TRUE(m_progress.verified);
    EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Idle);
    ExpectFlashHoldsContainer();
    ExpectNothingArmed();
    EXPECT_TRUE(m_progress.SawInOrder({"text: Rebooting to update mode...",
                                       "text: Freeing space for update...",
                                       "text: Sending update...", "text: Restarting...",
                                       "text: Waiting for reboot to complete...",
                                       "text: Update completed successfully."}));
    EXPECT_EQ(m_instrument->CurrentMode(), Sim::Mode::OperatingSystem);

    // The window's bar: 0, the erase, 50 when it is done, then the data.
    const auto container = Container();
    const Percentages expected = ExpectedPercentages(static_cast<std::uint32_t>(container.size()));
    std::vector<int> window{0};
    window.insert(window.end(), expected.erase.begin(), expected.erase.end());
    window.push_back(50);
    window.insert(window.end(), expected.data.begin(), expected.data.end());
    EXPECT_EQ(m_progress.percents, window);

    // The display: the same but the 50, with its two texts.
    std::vector<std::string> display{"T:Erasing...", "P:0"};
    for (int p : expected.erase)
        display.push_back("P:" + std::to_string(p));
    display.push_back("T:Receiving...");
    for (int p : expected.data)
        display.push_back("P:" + std::to_string(p));
    const Sim::InstrumentRecord record = m_instrument->Record();
    EXPECT_EQ(record.display, display);

    // The wire: one request at a time, the display between the IT steps.
    std::vector<std::string> wire{"6 CQryInfo", "6 CReqBegin", "2 CQryInfo", "6 CReqText",
                                  "6 CReqProgress"};
    const std::size_t sectors = expected.erase.size() + 1;
    for (std::size_t k = 0; k < sectors; ++k) {
        wire.push_back("2 CReqErase");
        if (k + 1 < sectors)
            wire.push_back("6 CReqProgress");
    }
    wire.insert(wire.end(), {"6 CReqText", "2 CReqXfrBegin", "6 CReqProgress"});
    for (std::size_t block = 1; block < expected.data.size(); ++block)
        wire.insert(wire.end(), {"2 CReqXfrData", "6 CReqProgress"});
    wire.insert(wire.end(), {"2 CReqXfrEnd", "6 CReqEnd"});
    std::vector<std::string> received;
    for (const Sim::MessageEntry& m : record.messages)
        if (m.received && m.protocolId != kCtrl)
            received.push_back(std::to_string(m.protocolId) + " " + m.name);
    EXPECT_EQ(received, wire);
    EXPECT_EQ(record.CountReceived("CReqReboot"), 2u);
}

TEST_F(UpdateTest, UpdatesAnInstrumentAlreadyInUpdateModeWithoutDisplay)
{
    InstrumentSettings settings;
    settings.startMode = Sim::Mode::UpdateMode;
    settings.uiVersion.reset();
    StartFrom(settings);
    ASSERT_TRUE(WaitSettled()) << m_progress.status;

    EXPECT_EQ(m_progress.status, "Update completed successfully.");
    EXPECT_TRUE(m_progress.verified);
    ExpectFlashHoldsContainer();
    const Sim::InstrumentRecord record = m_instrument->Record();
    EXPECT_EQ(record.CountReceived("CReqReboot"), 1u) << "only the restart after the transfer";
    EXPECT_TRUE(record.Received(kUi).empty());
    EXPECT_TRUE(record.display.empty());
    EXPECT_FALSE(m_progress.Saw("text: Rebooting to update mode..."));
}

// Each failure ends with its own text, the engine halted and nothing armed.
struct FailureCase {
    const char* name;
    void (*change)(InstrumentSettings&);
    const char* text;
    bool erasesNothing;
};

const FailureCase kFailures[] = {
    {"EraseOfSector2Fails", [](InstrumentSettings& s) { s.failEraseSector = 2; },
     "Erase sector 2 failed", false},
    {"TransferBeginRefused", [](InstrumentSettings& s) { s.refuseXfrBegin = true; },
     "ERROR: Unable to initiate data transfer.", false},
    {"DataBlockFails", [](InstrumentSettings& s) { s.failDataBlock = 4; },
     "ERROR: Data block 4 was not accepted.", false},
    {"WrongEndChecksum", [](InstrumentSettings& s) { s.wrongEndChecksum = true; },
     "ERROR: Instrument reports a checksum error in the received data.", false},
    {"TooLittleFlash", [](InstrumentSettings& s) { s.flashSectors = 10; },
     "Error: File is too big! Memory is only 640 KB.", true},
    {"SectorSizeZero", [](InstrumentSettings& s) { s.sectorSize = 0; },
     "ERROR: Instrument reports flash sectors of 0 bytes.", true},
    {"MessagesTooSmallForData", [](InstrumentSettings& s) { s.maxMessageSize = 22; },
     "ERROR: Instrument takes messages of only 22 bytes.", true},
    {"NoItProtocol", [](InstrumentSettings& s) { s.itVersion.reset(); },
     "ERROR: Instrument does not support IT-protocol.", true},
    {"StillNotInUpdateModeAfterReboot",
     [](InstrumentSettings& s) { s.stayInOsOnUpdateReboot = true; },
     "ERROR: Synth is still not in update mode after reboot.", true},
    {"WrongVersionAfterRestart",
     [](InstrumentSettings& s) { s.osAfterUpdate = Sim::ComponentVersion{124, 995}; },
     "ERROR: Update seems to have failed. Fennik 5 has version 124, build 995", false},
};

class FailureTest : public UpdateTest, public testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTest, EndsHaltedWithItsText)
{
    const FailureCase& failure = GetParam();
    InstrumentSettings settings;
    failure.change(settings);
    StartFrom(settings);
    ASSERT_TRUE(WaitSettled()) << m_progress.status;

    EXPECT_EQ(m_progress.status, failure.text);
    EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Halted);
    EXPECT_FALSE(m_progress.verified);
    EXPECT_FALSE(m_progress.buttonEnabled);
    ExpectNothingArmed();
    if (failure.erasesNothing) {
        EXPECT_EQ(m_instrument->Record().CountReceived("CReqErase"), 0u);
    }
    // The status stays: nothing that was still on its way overwrites it,
    // and the disconnection after it (which comes behind it) only ends the
    // halt, silently.
    m_instrument->Unplug();
    ASSERT_TRUE(RunUntil([&] { return m_engine->GetState() == CUpdateEngine::Idle; }, 10s));
    EXPECT_EQ(m_progress.status, failure.text);
}

INSTANTIATE_TEST_SUITE_P(Update, FailureTest, testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(UpdateTest, AReplyThatNeverComesTimesOut)
{
    struct Case {
        MessageRef dropped;
        bool client;  // the transfer client waits, not the engine
    };
    const Case cases[] = {
        {{kCtrl, Ctrl::CQryVersion::kId, 1}, false},
        {{kCtrl, Ctrl::CQryProtocol::kId, 1}, false},
        {{kIt, IT::CReqErase::kId, 3}, true},
        {{kIt, IT::CReqXfrData::kId, 2}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "protocol " << c.dropped.protocolId << " message "
                                        << c.dropped.msgId);
        InstrumentSettings settings;
        settings.dropReplyTo = c.dropped;
        m_progress = {};
        StartFrom(settings);
        // The request is out and its answer withheld.
        ASSERT_TRUE(RunUntil([&] {
            const Sim::InstrumentRecord record = m_instrument->Record();
            std::size_t seen = 0;
            for (const Sim::MessageEntry& m : record.messages)
                seen += m.received && m.protocolId == c.dropped.protocolId &&
                        m.msgId == c.dropped.msgId;
            return seen >= static_cast<std::size_t>(c.dropped.occurrence);
        }, 60s));
        // Its time-out was armed before it went out.
        ASSERT_TRUE(m_engine->IsBusy());
        if (c.client)
            FireTimeout(*m_engine->GetTransfer());
        else
            FireTimeout(*m_engine);
        EXPECT_EQ(m_progress.status, "ERROR: Timeout: No reply from synth");
        EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Halted);
        ExpectNothingArmed();
        TearDownUsb();
    }
}

// Unplugged while a reply is awaited: the engine stops, tells the user and
// takes the next instrument as a new one; no time-out fires later.
TEST_F(UpdateTest, UnplugInEveryBusyStateStopsTheRun)
{
    const MessageRef steps[] = {
        {kCtrl, Ctrl::CQryVersionSpec::kId, 2}, {kCtrl, Ctrl::CQryVersion::kId, 1},
        {kCtrl, Ctrl::CQryProtocol::kId, 1},    {kIt, IT::CQryInfo::kId, 1},
        {kIt, IT::CReqErase::kId, 4},           {kIt, IT::CReqXfrBegin::kId, 1},
        {kIt, IT::CReqXfrData::kId, 6},         {kIt, IT::CReqXfrEnd::kId, 1},
    };
    for (const MessageRef& step : steps) {
        SCOPED_TRACE(testing::Message() << "protocol " << step.protocolId << " message "
                                        << step.msgId);
        InstrumentSettings settings;
        settings.unplugOn = step;
        m_progress = {};
        PlugInstrument(settings);
        StartEngine();
        if (step.msgId != Ctrl::CQryVersionSpec::kId || step.protocolId != kCtrl) {
            ASSERT_TRUE(WaitReady()) << m_progress.status;
            ASSERT_TRUE(StartUpdate()) << m_progress.status;
        }
        ASSERT_TRUE(RunUntil([&] { return !m_instrument->IsPlugged(); }, 60s));
        ASSERT_TRUE(RunUntil([&] { return !m_port->IsConnected() && !m_engine->IsBusy(); }, 10s));
        // A read error that comes after the disconnection finds the engine
        // idle or halted, where it is quiet.
        FennikTest::RunPending();
        EXPECT_TRUE(m_progress.status.StartsWith("ERROR: Lost contact with") ||
                    m_progress.status.StartsWith("CtrlProtocol::OnError 19"))
            << m_progress.status;
        EXPECT_FALSE(m_engine->IsBusy());
        EXPECT_FALSE(m_progress.verified);
        ExpectNothingArmed();
        TearDownUsb();
    }
}

// Unplugged during the data phase, the instrument comes back in its update
// mode (the flash holds no valid system), and a second press completes.
TEST_F(UpdateTest, RecoversFromAnUnplugDuringTheDataPhase)
{
    InstrumentSettings settings;
    settings.unplugOn = MessageRef{kIt, IT::CReqXfrData::kId, 10};
    StartFrom(settings);
    ASSERT_TRUE(RunUntil([&] { return !m_instrument->IsPlugged(); }, 60s));
    ASSERT_TRUE(RunUntil([&] { return !m_port->IsConnected() && !m_engine->IsBusy(); }, 10s));
    EXPECT_FALSE(m_progress.buttonEnabled);

    // Back again, it finds the engine halted: nothing happens until it has
    // gone and come back once more.
    ASSERT_EQ(m_instrument->Plug(), 0);
    // The port tells the engine of the connection as it connects.
    ASSERT_TRUE(RunUntil([&] { return m_port->IsConnected(); }, 10s));
    EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Halted);
    EXPECT_EQ(m_instrument->Record().CountReceived("CQryVersionSpec"), 4u) << "a version chain began";
    EXPECT_FALSE(m_progress.buttonEnabled);
    m_instrument->Unplug();
    ASSERT_TRUE(RunUntil([&] { return m_engine->GetState() == CUpdateEngine::Idle; }, 10s));
    ASSERT_EQ(m_instrument->Plug(), 0);
    ASSERT_TRUE(WaitReady()) << m_progress.status;
    EXPECT_EQ(m_instrument->CurrentMode(), Sim::Mode::UpdateMode);
    ASSERT_TRUE(StartUpdate()) << m_progress.status;
    ASSERT_TRUE(WaitSettled()) << m_progress.status;
    EXPECT_EQ(m_progress.status, "Update completed successfully.");
    EXPECT_TRUE(m_progress.verified);
    ExpectFlashHoldsContainer();
}

// A time-out armed before the instrument went never fires over the next
// one: the engine's (version chain) and the client's (erase).
TEST_F(UpdateTest, NoTimeOutOutlivesADisconnection)
{
    for (const MessageRef dropped : {MessageRef{kCtrl, Ctrl::CQryVersionSpec::kId, 1},
                                     MessageRef{kIt, IT::CReqErase::kId, 1}}) {
        InstrumentSettings settings;
        settings.dropReplyTo = dropped;
        m_progress = {};
        PlugInstrument(settings);
        StartEngine();
        if (dropped.protocolId == kIt) {
            ASSERT_TRUE(WaitReady());
            ASSERT_TRUE(StartUpdate());
        }
        ASSERT_TRUE(RunUntil([&] {
            return m_instrument->Record().CountReceived(dropped.protocolId == kIt ? "CReqErase"
                                                                                : "CQryVersionSpec") > 0;
        }, 60s));
        m_instrument->Unplug();
        ASSERT_TRUE(RunUntil([&] { return !m_port->IsConnected() && !m_engine->IsBusy(); }, 10s));
        ExpectNothingArmed();
        TearDownUsb();
    }
}

// A send that the instrument refuses at once, while it stays connected,
// halts the run with its error; no time-out is left to replace that
// error a minute later (the engine's query, the transfer client's request).
TEST_F(UpdateTest, ASendRefusedAtOnceKeepsItsError)
{
    struct Case {
        const char* name;
        MessageRef lastTaken;  // answered; every later write fails
        bool update;
    };
    const Case cases[] = {
        {"the second version query", {kCtrl, Ctrl::CQryVersionSpec::kId, 1}, false},
        {"the first erase", {kIt, IT::CQryInfo::kId, 1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InstrumentSettings settings;
        settings.refuseWritesAfter = c.lastTaken;
        settings.uiVersion.reset();  // the client's own request is the next write
        m_progress = {};
        PlugInstrument(settings);
        StartEngine();
        if (c.update) {
            ASSERT_TRUE(WaitReady()) << m_progress.status;
            ASSERT_TRUE(StartUpdate()) << m_progress.status;
        }
        // The socket bus fails the write as a vanished device's (lost
        // contact for the person, the port's words behind it), the
        // in-process bus as a stalled pipe (the port's words).
        ASSERT_TRUE(RunUntil([&] { return m_engine->GetState() == CUpdateEngine::Halted; }, 60s))
            << testing::PrintToString(m_progress.log);
        if (m_progress.status.StartsWith("ERROR: Lost contact with")) {
            ASSERT_FALSE(m_progress.details.empty());
            EXPECT_NE(m_progress.details.back().find("OnError 20 (Bulk pipe write failed"), std::string::npos)
                << m_progress.details.back();
        } else {
            EXPECT_TRUE(m_progress.status.StartsWith("CtrlProtocol::OnError 20")) << m_progress.status;
        }
        const wxString error = m_progress.status;
        EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Halted);
        ExpectNothingArmed();
        RunOutArmedTimeouts();
        EXPECT_EQ(m_progress.status, error);
        EXPECT_TRUE(m_port->IsConnected());
        TearDownUsb();
    }
}

// An IT acknowledgement that comes again right after the end's, while the
// display is being closed, changes nothing: the run ends as without it.
TEST_F(UpdateTest, AStrayReplyAfterTheLastAcknowledgementChangesNothing)
{
    InstrumentSettings settings;
    settings.repeatReplyTo = MessageRef{kIt, IT::CReqXfrEnd::kId, 1};
    StartFrom(settings);
    // Settled, or the client stopped while the engine waits on.
    ASSERT_TRUE(RunUntil([&] {
        const CITProtocol* transfer = m_engine->GetTransfer();
        return !m_engine->IsBusy() || (transfer && transfer->GetState() == CITProtocol::Stopped);
    }, 120s)) << m_progress.status;
    ASSERT_TRUE(WaitSettled(30s)) << m_progress.status;
    EXPECT_EQ(m_progress.status, "Update completed successfully.");
    EXPECT_TRUE(m_progress.verified);
    EXPECT_TRUE(m_progress.Saw("text: Restarting..."));
    ExpectFlashHoldsContainer();
    ExpectNothingArmed();
    EXPECT_EQ(m_instrument->Record().CountReceived("CReqEnd"), 1u);
}

#ifndef FENNIK_ENGINE_DIRECT
// A hang-up on the instrument's connection, its socket left on the bus as
// by a process that died, is its removal, at once and with the texts of an
// unplug: idle with the data handle open, and in the data phase.
TEST_F(UpdateTest, AHangUpIsARemoval)
{
    PlugInstrument();
    StartEngine();
    ASSERT_TRUE(WaitReady()) << m_progress.status;
    m_instrument->HangUp();
    ASSERT_TRUE(RunUntil([&] { return !m_port->IsConnected(); }, 10s)) << m_progress.status;
    ASSERT_TRUE(RunUntil([&] { return !m_progress.buttonEnabled; }, 10s));
    EXPECT_EQ(m_progress.status, "Please connect your Fennik 5 to the USB port.");
    EXPECT_TRUE(m_instrument->IsPlugged()) << "its socket is still on the bus";
    TearDownUsb();

    InstrumentSettings settings;
    settings.hangUpOn = MessageRef{kIt, IT::CReqXfrData::kId, 5};
    m_progress = {};
    StartFrom(settings);
    ASSERT_TRUE(RunUntil([&] { return m_instrument->Record().CountReceived("CReqXfrData") >= 5; }, 60s));
    ASSERT_TRUE(RunUntil([&] { return !m_port->IsConnected() && !m_engine->IsBusy(); }, 10s))
        << m_progress.status;
    EXPECT_TRUE(m_progress.status.StartsWith("ERROR: Lost contact with") ||
                m_progress.status.StartsWith("CtrlProtocol::OnError 19"))
        << m_progress.status;
    EXPECT_FALSE(m_progress.buttonEnabled);
    EXPECT_FALSE(m_progress.verified);
    ExpectNothingArmed();
}
#endif

// The display's replies are awaited once: a silent display costs one
// time-out, then the update goes on without it or ends.
TEST_F(UpdateTest, ASilentDisplayCostsOneTimeOut)
{
    struct Case {
        MessageRef dropped;
        CITProtocol::State waiting;
    };
    const Case cases[] = {
        {{kUi, UI::CQryInfo::kId, 1}, CITProtocol::UIOpenForFlash},
        {{kUi, UI::CReqBegin::kId, 1}, CITProtocol::UIOpenForFlash},
        {{kUi, UI::CReqEnd::kId, 1}, CITProtocol::Finished},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "UI message " << c.dropped.msgId);
        InstrumentSettings settings;
        settings.dropReplyTo = c.dropped;
        m_progress = {};
        m_progress.verified = false;
        StartFrom(settings);
        // The instrument has taken the request and kept its answer.
        ASSERT_TRUE(RunUntil([&] {
            for (const Sim::MessageEntry& m : m_instrument->Record().messages)
                if (m.received && m.protocolId == kUi && m.msgId == c.dropped.msgId)
                    return true;
            return false;
        }, 60s));
        CITProtocol* transfer = m_engine->GetTransfer();
        ASSERT_TRUE(transfer && transfer->GetState() == c.waiting) << m_progress.status;
        FireTimeout(*m_engine->GetTransfer());
        ASSERT_TRUE(WaitSettled()) << m_progress.status;
        EXPECT_EQ(m_progress.status, "Update completed successfully.");
        EXPECT_TRUE(m_progress.verified);
        ExpectFlashHoldsContainer();
        TearDownUsb();
    }
}

TEST_F(UpdateTest, ReadsTheInstrumentsVersionsWhenItConnects)
{
    InstrumentSettings settings;
    settings.unreportedComponents = {1};
    PlugInstrument(settings);
    StartEngine();
    ASSERT_TRUE(WaitReady());
    EXPECT_TRUE(m_progress.SawInOrder(
        {"text: Connected, but unable to get TP version and build.", "button: on",
         "text: Your current OS is v1.20."}));
    EXPECT_EQ(m_progress.instrumentInfo,
              "Fennik 5 OS (HW 3):  Boot v1.05 b12,  Update v2.10 b31,  OS v1.20 b900,  TP n/a");
    EXPECT_EQ(m_progress.version, "v1.24");

    // Unplugged while idle: the button goes off with the instrument.
    m_instrument->Unplug();
    ASSERT_TRUE(RunUntil([&] { return !m_progress.buttonEnabled; }));
    // The port has let go of the device's record by then.
    EXPECT_EQ(m_progress.status, "Please connect your Fennik 5 to the USB port.");
}

TEST_F(UpdateTest, NeverSendsAContainerThatFailedItsChecks)
{
    std::vector<std::uint8_t> broken = ContainerBytes();
    broken[0x20 + 30000] ^= 0x01;  // inside the first image's first section
    std::vector<std::uint8_t> unusedFirst = ContainerBytes();
    // Entry 0: offset 0x20, length 0xFFFFFFFF (not in use).
    std::fill(unusedFirst.begin() + 4, unusedFirst.begin() + 8, 0xFF);

    struct Case {
        const char* name;
        const std::uint8_t* data;
        std::uint32_t size;
        const char* text;
    };
    const Case cases[] = {
        {"none", nullptr, 0, "ERROR: CAB-file header is invalid."},
        {"broken image", broken.data(), std::uint32_t(broken.size()),
         "ERROR: OS BinFile seems broken. Checksum does not match."},
    };
    PlugInstrument();
    StartEngine();
    ASSERT_TRUE(WaitReady());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(m_engine->StartUpdate(c.data, c.size));
        EXPECT_EQ(m_progress.status, c.text);
        EXPECT_EQ(m_engine->GetState(), CUpdateEngine::Idle);
    }
    // The port keeps the order of frames: the query of an update that
    // starts now is the first the instrument gets.
    ASSERT_TRUE(StartUpdate());
    ASSERT_TRUE(RunUntil([&] { return m_instrument->Record().CountReceived("CQryVersion") > 0; }, 10s));
    EXPECT_EQ(m_instrument->Record().CountReceived("CQryVersion"), 1u);

    // At start-up an unused first entry is a parse error, never read.
    EXPECT_FALSE(m_engine->ValidateResource(unusedFirst.data(), std::uint32_t(unusedFirst.size())));
    EXPECT_EQ(m_progress.status, "ERROR: Resource CAB-file parse error.");
    EXPECT_FALSE(m_engine->ValidateResource(broken.data(), std::uint32_t(broken.size())));
    EXPECT_EQ(m_progress.status, "ERROR: OS BinFile seems broken. Checksum does not match.");
}

TEST(FormatVersion, AddsTheBuildToOddVersions)
{
    EXPECT_EQ(CUpdateEngine::FormatVersion(310, 12).English(), "v3.10");
    EXPECT_EQ(CUpdateEngine::FormatVersion(311, 12).English(), "v3.11, build 12");
    EXPECT_EQ(CUpdateEngine::FormatVersion(124, 994).English(), "v1.24");
    EXPECT_EQ(CUpdateEngine::FormatVersion(5, 1).English(), "v0.05, build 1");
}

}  // namespace
}  // namespace EngineTest
