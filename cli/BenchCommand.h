#pragma once

// fennik5-cli update --all and --watch: several instruments at once, in one
// process that owns the bus. The station decides which instruments to take
// and when to end, the view shows it, the stop policy says what Ctrl-C and
// SIGTERM do; this command holds them together in the event loop.

#include <memory>

#include "cli/LoopCommand.h"
#include "cli/Options.h"
#include "cli/StopPolicy.h"
#include "cli/StopSignal.h"
#include "update/Container.h"

class CBenchStation;
class CBenchView;
class CUsbSession;
namespace Orbo::Platform {
class SleepInhibitor;
}

class CBenchCommand : public CLoopCommand {
public:
    explicit CBenchCommand(const Options& options);
    ~CBenchCommand() override;

protected:
    void Start() override;
    void OnTick() override;

private:
    void OnStopSignal(StopKind kind);
    // Prints the summary and ends with code.
    void Close(ExitCode code);
    void ReleaseUsb();

    Options m_options;
    std::unique_ptr<CBenchView> m_view;
    CContainer m_container;
    CStopPolicy m_stopPolicy;
    std::unique_ptr<CStopSignal> m_stop;
    std::unique_ptr<CUsbSession> m_usb;
    std::unique_ptr<CBenchStation> m_station;
    std::unique_ptr<Orbo::Platform::SleepInhibitor> m_awake;
    int m_ticks = 0;
};
