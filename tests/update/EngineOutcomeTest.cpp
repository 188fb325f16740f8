// How the engine tells a run's start and end to its observer (the record of
// updates, the command line's exit code): once per run, after its text,
// with the kind of end.

#include <gtest/gtest.h>

#ifndef _WIN32
#include <fcntl.h>
#include <sys/file.h>
#endif

#include <filesystem>

#include "EngineFixture.h"
#include "support/EventLoop.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "talq/protocol/ctrl/QryVersion.h"
#include "talq/protocol/ctrl/ReqReboot.h"
#include "talq/protocol/ctrl/RpyVersionSpec.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/it/ReqErase.h"
#include "talq/protocol/it/ReqXfrData.h"
#include "support/TempFolder.h"
#include "update/ITProtocol.h"
#include "update/RecordLog.h"
#include "update/RecordWriter.h"
#include "update/UpdateObserver.h"
#include "update/UpdateRecord.h"
#ifndef _WIN32
#include "orbo/platform/UniqueFd.h"
#endif

namespace EngineTest {
namespace {

using FennikTest::RunUntil;
using Sim::InstrumentSettings;
using Sim::MessageRef;
namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;

class OutcomeTest : public EngineFixture {};

// The record's writer thread lives as long as the process: made before any
// fixture counts the process's threads.
[[maybe_unused]] const CRecordWriter& g_recordWriter = CRecordWriter::Process();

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

// An instrument that never comes back from its restart: the bound, counted
// from the request, ends the run once as lost contact; a stray version
// reply that arrives meanwhile stops only the reply timer, not the bound.
TEST_F(OutcomeTest, ARestartThatNeverEndsIsBoundedOnce)
{
    for (const bool strayReply : {false, true}) {
        SCOPED_TRACE(strayReply ? "a version reply meanwhile" : "nothing meanwhile");
        m_progress = {};
        InstrumentSettings settings;
        // The cable is pulled as the reboot into update mode is asked for.
        settings.unplugOn = MessageRef{Ctrl::CCtrlBase::kProtocolId, Ctrl::CReqReboot::kId, 1};
        PlugInstrument(settings);
        StartEngine();
        m_engine->SetRebootWait(1500ms);
        ASSERT_TRUE(WaitReady()) << m_progress.status;
        ASSERT_TRUE(StartUpdate()) << m_progress.status;
        ASSERT_TRUE(RunUntil([&] { return m_engine->GetState() == CUpdateEngine::AwaitUpdateMode; }, 30s));
        if (strayReply) {
            Ctrl::CRpyVersionSpec reply(nullptr);
            reply.result = 0;
            reply.version = 120;
            reply.build = 900;
            m_engine->OnRpyVersionSpec(reply);
        }
        ASSERT_TRUE(WaitSettled(30s)) << "the bound never fired";
        FennikTest::RunFor(100ms);  // nothing more comes
        ASSERT_EQ(m_progress.runs.size(), 2u);
        EXPECT_EQ(m_progress.runs[1],
                  "ended " + std::to_string(static_cast<int>(UpdateOutcome::LostContact)) +
                      " ERROR: The Fennik 5 did not come back after restarting.");
        EXPECT_FALSE(m_engine->IsRestartBoundArmed());
        TearDownUsb();
    }
}

#ifndef _WIN32
// Another program holds the record's lock for the whole run: the update
// runs to its end all the same, and the record says, once, that it could
// not write.
TEST_F(OutcomeTest, AHeldRecordNeverHoldsUpTheUpdate)
{
    FennikTest::TempFolder folder{"fennik-record"};
    const std::filesystem::path file = std::filesystem::path(folder.Path()) / "updates.log";
    const Orbo::CUniqueFd holder(open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600));
    ASSERT_TRUE(holder.IsValid() && flock(holder.Get(), LOCK_EX) == 0);
    auto log = std::make_unique<CRecordLog>(file, 500ms);
    CRecordLog& written = *log;
    CUpdateRecord record("cli", std::move(log));

    PlugInstrument();
    StartEngine();
    m_engine->AddObserver(&record);
    testing::internal::CaptureStderr();
    const bool ready = WaitReady();
    const bool started = ready && StartUpdate();
    const bool settled = started && WaitSettled();
    const bool flushed = written.Flush();
    const std::string said = testing::internal::GetCapturedStderr();
    m_engine->RemoveObserver(&record);
    ASSERT_TRUE(settled) << m_progress.status;
    ASSERT_EQ(m_progress.runs.size(), 2u);
    EXPECT_EQ(m_progress.runs[1].rfind("ended 0 Update completed successfully.", 0), 0u)
        << m_progress.runs[1];
    EXPECT_FALSE(flushed) << "the record wrote through a held lock";
    EXPECT_NE(said.find("cannot be written"), std::string::npos) << said;
    EXPECT_EQ(said.find('\n'), said.size() - 1) << "one line, once: " << said;
    EXPECT_EQ(std::filesystem::file_size(file), 0u);
    TearDownUsb();
}
#endif

}  // namespace
}  // namespace EngineTest
