// Ctrl-C and SIGTERM: during an update a first Ctrl-C only warns and the
// update completes; a second within 5 s stops it cleanly; SIGTERM stops at
// once, cleanly, and the program dies by it; outside an update either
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

TEST_F(Signals, ASecondCtrlCOrOneSigtermStopsCleanly)
{
    struct Case {
        const char* name;
        std::vector<int> signals;
        int ends;
    };
    const Case cases[] = {
        {"Ctrl-C twice", {SIGINT, SIGINT}, static_cast<int>(ExitCode::Interrupted)},
        // Dies by the signal, as a calling shell and a service manager expect.
        {"SIGTERM once", {SIGTERM}, CCliProcess::kKilledBy + SIGTERM},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_instruments.clear();
        const Sim::CVirtualInstrument& instrument = Plug(SlowErase());
        const auto cli = Start({"update"});
        ASSERT_TRUE(cli->WaitForOutput("Freeing space for update...")) << cli->Out() << cli->Err();
        for (std::size_t i = 0; i < c.signals.size(); ++i) {
            cli->Signal(c.signals[i]);
            if (i + 1 < c.signals.size()) {
                ASSERT_TRUE(cli->WaitForOutput(kWarning)) << cli->Err();
            }
        }
        EXPECT_EQ(cli->Wait(), c.ends) << cli->Out() << cli->Err();
        EXPECT_NE(cli->Err().find("Update stopped."), std::string::npos) << cli->Err();
        // Stopped mid-erase: the instrument waits in its update mode, and
        // the record says how the run ended.
        EXPECT_EQ(instrument.CurrentMode(), Sim::Mode::UpdateMode);
        EXPECT_FALSE(FlashHolds(instrument, Carried()));
        const std::vector<std::string> record = RecordLines();
        ASSERT_FALSE(record.empty());
        EXPECT_NE(record.back().find(" outcome interrupted \"Update stopped."), std::string::npos)
            << record.back();
        // Left recoverable: the next update completes.
        const ProgramResult again = Run({"update", "--quiet"});
        EXPECT_EQ(again.exitCode, static_cast<int>(ExitCode::Ok)) << again.err;
        EXPECT_TRUE(FlashHolds(instrument, Carried()));
    }
}

TEST_F(Signals, OutsideAnUpdateOneStopsAtOnce)
{
    for (const int signal : {SIGINT, SIGTERM}) {
        // Waiting for an instrument that does not come.
        const auto cli = Start({"update", "--wait", "600"});
        ASSERT_TRUE(cli->WaitForOutput("Waiting up to 600 s")) << cli->Err();
        cli->Signal(signal);
        EXPECT_EQ(cli->Wait(30s), signal == SIGTERM ? CCliProcess::kKilledBy + SIGTERM
                                                    : static_cast<int>(ExitCode::Interrupted))
            << cli->Err();
    }
}

}  // namespace
}  // namespace CliTest
