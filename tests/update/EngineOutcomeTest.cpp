// How the engine tells a run's start and end to its observer (the record of
// updates, the command line's exit code): once per run, after its text,
// with the kind of end.

#include <gtest/gtest.h>

#include "EngineFixture.h"
#include "support/EventLoop.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "talq/protocol/ctrl/QryVersion.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/it/ReqErase.h"
#include "talq/protocol/it/ReqXfrData.h"
#include "update/ITProtocol.h"
#include "update/UpdateObserver.h"

namespace EngineTest {
namespace {

using FennikTest::RunUntil;
using Sim::InstrumentSettings;
using Sim::MessageRef;
namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;

class RecordingObserver : public IUpdateObserver {
public:
    explicit RecordingObserver(const RecordingProgress& progress) : m_progress(progress) {}
    void UpdateStarted(int version, int build) override
    {
        events.push_back("started " + std::to_string(version) + " " + std::to_string(build));
    }
    void UpdateEnded(UpdateOutcome outcome) override
    {
        // The text that says why has come first.
        events.push_back("ended " + std::to_string(static_cast<int>(outcome)) + " " +
                         m_progress.status.utf8_string());
    }
    std::vector<std::string> events;

private:
    const RecordingProgress& m_progress;
};

class OutcomeTest : public EngineFixture {};

TEST_F(OutcomeTest, EachRunEndsOnceWithItsKind)
{
    enum Fire { None, EngineTimer, ClientTimer };
    struct Case {
        const char* name;
        void (*set)(InstrumentSettings&);
        Fire fire;
        UpdateOutcome outcome;
        const char* text;
    };
    const Case cases[] = {
        {"verified", [](InstrumentSettings&) {}, None, UpdateOutcome::Verified,
         "Update completed successfully."},
        {"erase fails", [](InstrumentSettings& s) { s.failEraseSector = 1; }, None,
         UpdateOutcome::Failed, "Erase sector 1 failed"},
        {"cable pulled", [](InstrumentSettings& s) {
             s.unplugOn = MessageRef{IT::CITBase::kProtocolId, IT::CReqXfrData::kId, 2}; },
         None, UpdateOutcome::LostContact, "ERROR: Lost contact with Fennik 5."},
        {"no reply to the engine", [](InstrumentSettings& s) {
             s.dropReplyTo = MessageRef{Ctrl::CCtrlBase::kProtocolId, Ctrl::CQryVersion::kId, 1}; },
         EngineTimer, UpdateOutcome::TimedOut, "ERROR: Timeout: No reply from synth"},
        {"no reply to the client", [](InstrumentSettings& s) {
             s.dropReplyTo = MessageRef{IT::CITBase::kProtocolId, IT::CReqErase::kId, 1}; },
         ClientTimer, UpdateOutcome::TimedOut, "ERROR: Timeout: No reply from synth"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_progress = {};
        InstrumentSettings settings;
        c.set(settings);
        PlugInstrument(settings);
        StartEngine();
        RecordingObserver observer(m_progress);
        m_engine->SetObserver(&observer);
        ASSERT_TRUE(WaitReady()) << m_progress.status;
        ASSERT_TRUE(StartUpdate()) << m_progress.status;
        if (c.fire == EngineTimer) {
            ASSERT_TRUE(RunUntil([&] { return m_engine->IsRunning(); }, 30s));
            FireTimeout(*m_engine);
        } else if (c.fire == ClientTimer) {
            ASSERT_TRUE(RunUntil([&] {
                return m_engine->GetTransfer() && m_instrument->Record().CountReceived("CReqErase") > 0 &&
                       m_engine->GetTransfer()->IsRunning();
            }, 60s));
            FireTimeout(*m_engine->GetTransfer());
        }
        ASSERT_TRUE(WaitSettled()) << m_progress.status;
        FennikTest::RunFor(100ms);  // nothing more comes
        const std::vector<std::string> expected = {
            "started 124 994",
            "ended " + std::to_string(static_cast<int>(c.outcome)) + " " + c.text};
        EXPECT_EQ(observer.events, expected);
        m_engine->SetObserver(nullptr);
        TearDownUsb();
    }
}

}  // namespace
}  // namespace EngineTest
