#include "cli/BenchCommand.h"

#include "cli/BenchStation.h"
#include "cli/BenchView.h"
#include "cli/UsbSession.h"
#include "orbo/platform/SleepInhibitor.h"
#include "update/Product.h"

namespace {

constexpr int kDrawTicks = 200 / CLoopCommand::kTickMs;
constexpr const char* kSleepWho = "Fennik 5 OS Update (command line)";
constexpr const char* kSleepWhy = "Updating instruments";

}  // namespace

CBenchCommand::CBenchCommand(const Options& options)
    : m_options(options), m_view(std::make_unique<CBenchView>(options.json, options.quiet, stdout, stderr))
{
}

CBenchCommand::~CBenchCommand()
{
    ReleaseUsb();
}

// Each instrument's update (engine, record, port) with the station, before
// the factory with the manager's threads.
void CBenchCommand::ReleaseUsb()
{
    m_station.reset();
    m_usb.reset();
    m_awake.reset();
}

void CBenchCommand::Start()
{
    // Before the USB layer, whose threads then never take the signals.
    m_stop = std::make_unique<CStopSignal>([this](StopKind kind) { OnStopSignal(kind); });
    // Read and checked once, before anything is sent to any instrument.
    if (const CShownText refusal = m_container.LoadChecked(m_options.container);
        !refusal.IsEmpty()) {
        m_view->Note(refusal);
        Close(ExitCode::ContainerRefused);
        return;
    }
    if (m_options.watch && !m_options.json && !m_options.quiet)
        m_view->Note(CShownText("Updating every %s plugged in; Ctrl-C ends.", {kProductName}));
    m_awake = std::make_unique<Orbo::Platform::SleepInhibitor>(kSleepWho, kSleepWhy);
    m_awake->Acquire();
    m_usb = std::make_unique<CUsbSession>();
    CBenchStation::Rules rules;
    rules.watch = m_options.watch;
    rules.count = m_options.count;
    rules.force = m_options.force;
    rules.rebootWaitSeconds = m_options.rebootWaitSeconds;
    // Not inside the station's own call: the station is let go with the
    // USB layer.
    m_station = std::make_unique<CBenchStation>(*m_usb, m_container, *m_view, rules,
                                                [this](ExitCode code) {
                                                    CallAfter([this, code] { Close(code); });
                                                });
}

void CBenchCommand::OnTick()
{
    ++m_ticks;
    if (m_station)
        m_station->Tick();
    if (m_ticks % kDrawTicks == 0)
        m_view->Tick();
}

void CBenchCommand::OnStopSignal(StopKind kind)
{
    if (IsFinished())
        return;
    if (!m_station || m_station->HasEnded()) {
        // Every outcome is in: it stands, the summary follows.
        if (!m_station)
            Close(ExitCode::Interrupted);
        return;
    }
    const std::vector<wxString> writing = m_station->Writing();
    if (m_stopPolicy.OnSignal(kind, !writing.empty()) == CStopPolicy::Action::Warn) {
        m_view->Warn(CStopPolicy::WarningText(writing));
        return;
    }
    m_station->StopAll(CStopPolicy::StoppedText(), CStopPolicy::StoppedEarlyText());
}

void CBenchCommand::Close(ExitCode code)
{
    if (IsFinished())
        return;
    m_view->Summary(m_station ? m_station->Outcomes() : std::vector<BenchOutcome>(), code);
    ReleaseUsb();
    Finish(code);
}
