#pragma once

// fennik5-cli update: the whole update as the window does it, on the same
// engine, port and USB layer: it finds the instrument, lets the engine read
// its versions, starts the update as the window's button does, keeps the
// computer awake until the run ends, and turns the engine's outcome into
// the exit code. Every report also goes to the record of updates.

#include <chrono>
#include <memory>
#include <optional>

#include "cli/Container.h"
#include "cli/ConsoleProgress.h"
#include "cli/LoopCommand.h"
#include "cli/Options.h"
#include "update/UpdateObserver.h"

class CStopSignal;
class CUpdateEngine;
class CUpdateRecord;
class CUsbSession;
struct FoundInstrument;
namespace Orbo::Platform {
class SleepInhibitor;
}
namespace Orbo::Port {
class CPortUSB;
class CPortUSBEvent;
class CPortUSBEventEx;
}  // namespace Orbo::Port

class CUpdateCommand : public CLoopCommand, public IUpdateObserver {
public:
    explicit CUpdateCommand(const Options& options);
    ~CUpdateCommand() override;

    void UpdateStarted(int version, int build) override;
    void UpdateEnded(UpdateOutcome outcome) override;

protected:
    void Start() override;
    void OnTick() override;

private:
    bool LoadContainer();
    // The instrument to update, once the scans allow a choice; false while
    // waiting, or after Finish.
    bool ChooseInstrument(FoundInstrument& chosen);
    void Connect(const FoundInstrument& chosen);
    void OnReady();
    void OnStopSignal();
    void OnInstrumentInUse(Orbo::Port::CPortUSBEventEx& event);
    void OnPortConnected(Orbo::Port::CPortUSBEvent& event);
    // Ends with code and text; the USB layer is let go first.
    void End(ExitCode code, const wxString& text);
    void ReleaseUsb();

    Options m_options;
    CConsoleProgress m_console;
    CContainer m_container;
    std::unique_ptr<CStopSignal> m_stop;
    std::unique_ptr<CUsbSession> m_usb;
    std::unique_ptr<Orbo::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateRecord> m_record;
    std::unique_ptr<CUpdateEngine> m_engine;
    std::unique_ptr<Orbo::Platform::SleepInhibitor> m_awake;
    std::chrono::steady_clock::time_point m_deadline;
    std::optional<std::chrono::steady_clock::time_point> m_firstStop;
    bool m_started = false;
    bool m_ready = false;
    bool m_choosing = false;
    int m_ticks = 0;
};
