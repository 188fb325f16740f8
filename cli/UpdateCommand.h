#pragma once

// fennik5-cli update: the whole update as the window does it, on the same
// engine, port and USB layer: it finds the instrument, lets the engine read
// its versions, starts the update as the window's button does, keeps the
// computer awake until the run ends, and turns the engine's outcome into
// the exit code. Every report also goes to the record of updates.

#include <chrono>
#include <memory>

#include "cli/ConsoleProgress.h"
#include "cli/LoopCommand.h"
#include "cli/Options.h"
#include "cli/StopPolicy.h"
#include "cli/StopSignal.h"
#include "update/Container.h"

class CInstrumentUpdate;
class CUsbSession;
struct FoundInstrument;
namespace Orbo::Platform {
class SleepInhibitor;
}

class CUpdateCommand : public CLoopCommand {
public:
    explicit CUpdateCommand(const Options& options);
    ~CUpdateCommand() override;

protected:
    void Start() override;
    void OnTick() override;

private:
    bool LoadContainer();
    // The instrument to update, once the scans allow a choice; false while
    // waiting, or after Finish.
    bool ChooseInstrument(FoundInstrument& chosen);
    void Connect(const FoundInstrument& chosen);
    void OnStopSignal(StopKind kind);
    // Ends with code and text; the USB layer is let go first.
    void End(ExitCode code, const CShownText& text);
    void ReleaseUsb();

    Options m_options;
    CConsoleProgress m_console;
    CContainer m_container;
    std::unique_ptr<CStopSignal> m_stop;
    std::unique_ptr<CUsbSession> m_usb;
    std::unique_ptr<CInstrumentUpdate> m_instrument;
    std::unique_ptr<Orbo::Platform::SleepInhibitor> m_awake;
    std::chrono::steady_clock::time_point m_deadline;
    CStopPolicy m_stopPolicy;
    bool m_choosing = false;
    int m_ticks = 0;
};
