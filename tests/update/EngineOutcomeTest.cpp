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
         None, UpdateOutcome::LostContact, "ERROR: Lost contact with"},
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
        ASSERT_EQ(m_progress.runs.size(), 2u);
        EXPECT_EQ(m_progress.runs[0], "started 124 994");
        const std::string ended = "ended " + std::to_string(static_cast<int>(c.outcome)) + " " + c.text;
        EXPECT_EQ(m_progress.runs[1].rfind(ended, 0), 0u) << m_progress.runs[1];
        TearDownUsb();
    }
}

}  // namespace
}  // namespace EngineTest
