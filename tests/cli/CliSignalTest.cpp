// Ctrl-C and SIGTERM: during an update the first only warns and the update
// completes; a second within 5 s stops it cleanly; outside an update one
// stops at once.

#include <signal.h>

#include "CliFixture.h"
#include "cli/ExitCode.h"

namespace CliTest {
namespace {

constexpr const char* kWarning = "An update is running. Stopping now leaves the Fennik 5 in its update mode";

class Signals : public CliFixture {
protected:
    // Erasing takes long enough that signals come in its middle.
    InstrumentSettings SlowErase()
    {
        InstrumentSettings settings;
        settings.eraseDelayMs = 150;
        return settings;
    }
};

TEST_F(Signals, OneCtrlCWarnsAndTheUpdateCompletes)
{
    const Sim::CVirtualInstrument& instrument = Plug(SlowErase());
    const auto cli = Start({"update"});
    ASSERT_TRUE(cli->WaitForOutput("Freeing space for update...")) << cli->Out() << cli->Err();
    cli->Signal(SIGINT);
    ASSERT_TRUE(cli->WaitForOutput(kWarning)) << cli->Err();
    EXPECT_EQ(cli->Wait(), static_cast<int>(ExitCode::Ok)) << cli->Out() << cli->Err();
    EXPECT_TRUE(FlashHolds(instrument, Carried()));
}

TEST_F(Signals, ASecondWithinFiveSecondsStopsCleanly)
{
    for (const int second : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(second == SIGINT ? "SIGINT" : "SIGTERM");
        m_instruments.clear();
        const Sim::CVirtualInstrument& instrument = Plug(SlowErase());
        const auto cli = Start({"update"});
        ASSERT_TRUE(cli->WaitForOutput("Freeing space for update...")) << cli->Out() << cli->Err();
        cli->Signal(SIGTERM);
        ASSERT_TRUE(cli->WaitForOutput(kWarning)) << cli->Err();
        cli->Signal(second);
        EXPECT_EQ(cli->Wait(), static_cast<int>(ExitCode::Interrupted)) << cli->Out() << cli->Err();
        EXPECT_NE(cli->Err().find("Update stopped."), std::string::npos) << cli->Err();
        // Stopped mid-erase: the instrument waits in its update mode, and
        // the record says how the run ended.
        EXPECT_EQ(instrument.CurrentMode(), Sim::Mode::UpdateMode);
        EXPECT_FALSE(FlashHolds(instrument, Carried()));
        const std::vector<std::string> record = RecordLines();
        ASSERT_FALSE(record.empty());
        EXPECT_NE(record.back().find(" cli outcome interrupted \"Update stopped."), std::string::npos)
            << record.back();
    }
}

TEST_F(Signals, OutsideAnUpdateOneStopsAtOnce)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        // Waiting for an instrument that does not come.
        const auto cli = Start({"update", "--wait", "600"});
        ASSERT_TRUE(cli->WaitForOutput("Waiting up to 600 s")) << cli->Err();
        cli->Signal(signal);
        EXPECT_EQ(cli->Wait(30s), static_cast<int>(ExitCode::Interrupted)) << cli->Err();
    }
}

}  // namespace
}  // namespace CliTest
