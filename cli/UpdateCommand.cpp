#include "cli/UpdateCommand.h"

#include "cli/InstrumentUpdate.h"
#include "cli/UsbSession.h"
#include "orbo/platform/SleepInhibitor.h"
#include "update/Product.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kRedrawTicks = 1000 / CLoopCommand::kTickMs;
constexpr const char* kSleepWho = "Fennik 5 OS Update (command line)";
constexpr const char* kSleepWhy = "Updating the instrument";

}  // namespace

CUpdateCommand::CUpdateCommand(const Options& options)
    : m_options(options),
      m_console(CConsoleProgress::StyleFor(options.json, options.quiet), stdout, stderr)
{
}

CUpdateCommand::~CUpdateCommand()
{
    ReleaseUsb();
}

// The instrument's update first (engine, record, port), then the factory
// with the manager's threads.
void CUpdateCommand::ReleaseUsb()
{
    m_instrument.reset();
    m_usb.reset();
    m_awake.reset();
}

void CUpdateCommand::End(ExitCode code, const CShownText& text)
{
    if (IsFinished())
        return;
    m_console.Outcome(code, text);
    ReleaseUsb();
    Finish(code);
}

bool CUpdateCommand::LoadContainer()
{
    // Read and checked before the USB layer is even made.
    const CShownText refusal = m_container.LoadChecked(m_options.container);
    if (refusal.IsEmpty())
        return true;
    End(ExitCode::ContainerRefused, refusal);
    return false;
}

void CUpdateCommand::Start()
{
    // Before the USB layer, whose threads then never take the signals.
    m_stop = std::make_unique<CStopSignal>([this](StopKind kind) { OnStopSignal(kind); });
    if (!LoadContainer())
        return;
    m_deadline = Clock::now() + std::chrono::seconds(m_options.waitSeconds);
    if (m_options.waitSeconds > 0)
        m_console.Note(CShownText("Waiting up to %s s for a %s to be connected...",
                                  {NumberText(m_options.waitSeconds), kProductName}));
    m_usb = std::make_unique<CUsbSession>();
}

bool CUpdateCommand::ChooseInstrument(FoundInstrument& chosen)
{
    if (!m_usb->Scanned())
        return false;
    const std::vector<FoundInstrument> found = m_usb->Instruments();
    std::vector<FoundInstrument> matching;
    for (const FoundInstrument& f : found)
        if (m_options.device.empty() || f.path == m_options.device)
            matching.push_back(f);
    if (matching.size() == 1) {
        chosen = matching.front();
        // The port follows the instrument through its reboots by serial
        // number (its path changes): another with the same number would be
        // mistaken for it.
        for (const FoundInstrument& f : found)
            if (f.slot != chosen.slot && f.serial == chosen.serial) {
                End(ExitCode::NoInstrument, CUsbSession::SameSerialText(chosen, f));
                return false;
            }
        return true;
    }
    if (matching.size() > 1) {
        wxString list;
        // Paths and serial numbers alone: the list is part of the text in
        // every language, JSON's and the record's English included.
        for (const FoundInstrument& f : matching)
            list += "\n  " + wxString::FromUTF8(f.path) + "  " + f.serial;
        End(ExitCode::NoInstrument,
            ShownPlural("ERROR: %s instrument found; choose one with --device PATH:%s",
                        "ERROR: %s instruments found; choose one with --device PATH:%s",
                        matching.size(),
                        {NumberText(static_cast<long long>(matching.size())), list}));
        return false;
    }
    if (Clock::now() < m_deadline)
        return false;
    const std::vector<std::string> closed = m_usb->Unopenable();
    if (!closed.empty())
        m_console.Note(CUsbSession::PermissionHelp(closed));
    for (const wxString& error : m_usb->Errors())
        m_console.Note(CShownText::Verbatim(error));
    End(ExitCode::NoInstrument,
        m_options.device.empty() ? CUsbSession::NoInstrumentText()
                                 : CShownText("ERROR: No %s at %s.",
                                              {kProductName, wxString::FromUTF8(m_options.device)}));
    return false;
}

void CUpdateCommand::Connect(const FoundInstrument& chosen)
{
    m_console.Instrument(chosen.path, chosen.product, chosen.serial,
                         CUsbSession::ModeName(chosen.imageType));
    m_awake = std::make_unique<Orbo::Platform::SleepInhibitor>(kSleepWho, kSleepWhy);
    m_awake->Acquire();
    CInstrumentUpdate::Settings settings;
    settings.rebootWaitSeconds = m_options.rebootWaitSeconds;
    settings.openWaitSeconds = m_options.waitSeconds;
    m_instrument = std::make_unique<CInstrumentUpdate>(
        m_usb->Factory(), chosen, m_container, &m_console, settings, [this](CInstrumentUpdate& ended) {
            const CInstrumentUpdate::Result result = ended.GetResult();
            // Not inside the instrument's own call: it is let go with the
            // rest of the USB layer.
            CallAfter([this, result] { End(result.code, result.text); });
        });
}

void CUpdateCommand::OnTick()
{
    ++m_ticks;
    if (m_ticks % kRedrawTicks == 0)
        m_console.Tick();
    if (m_instrument) {
        m_instrument->Poll();
        return;
    }
    // After the arrivals that the scan queued: a port made before they are
    // handled would hear its instrument arrive a second time.
    if (m_usb && m_usb->Scanned() && !m_choosing) {
        m_choosing = true;
        CallAfter([this] {
            m_choosing = false;
            FoundInstrument chosen;
            if (!IsFinished() && !m_instrument && ChooseInstrument(chosen))
                Connect(chosen);
        });
    }
}

void CUpdateCommand::OnStopSignal(StopKind kind)
{
    // An outcome already reached stands: the instrument is only let go.
    if (m_instrument && m_instrument->HasEnded()) {
        const CInstrumentUpdate::Result result = m_instrument->GetResult();
        End(result.code, result.text);
        return;
    }
    const bool writing = m_instrument && m_instrument->IsWriting();
    if (m_stopPolicy.OnSignal(kind, writing) == CStopPolicy::Action::Warn) {
        m_console.Note(CStopPolicy::WarningText());
        return;
    }
    if (!writing) {
        End(ExitCode::Interrupted, CStopPolicy::StoppedEarlyText());
        return;
    }
    const CShownText text = CStopPolicy::StoppedText();
    m_instrument->Stop(ExitCode::Interrupted, text, "interrupted");
    End(ExitCode::Interrupted, text);
}
