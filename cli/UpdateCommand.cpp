#include "cli/UpdateCommand.h"

#include "cli/StopSignal.h"
#include "cli/UsbSession.h"
#include "orbo/platform/SleepInhibitor.h"
#include "orbo/port/PortUSB.h"
#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/DeviceFilter.h"
#include "update/Product.h"
#include "update/RecordLog.h"
#include "update/UpdateEngine.h"
#include "update/UpdateRecord.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSecondStopWithin = std::chrono::seconds(5);
constexpr int kRedrawTicks = 1000 / CLoopCommand::kTickMs;
constexpr bool kWaitingPort = false;
constexpr const char* kSleepWho = "Fennik 5 OS Update (command line)";
constexpr const char* kSleepWhy = "Updating the instrument";

ExitCode CodeOf(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::Verified: return ExitCode::Ok;
    case UpdateOutcome::Failed: return ExitCode::Failed;
    case UpdateOutcome::LostContact: return ExitCode::LostContact;
    case UpdateOutcome::TimedOut: return ExitCode::TimedOut;
    }
    return ExitCode::Failed;
}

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

// Engine first (it unregisters from the port), then the port (which closes
// the instrument), then the factory with the manager's threads.
void CUpdateCommand::ReleaseUsb()
{
    m_engine.reset();
    m_record.reset();
    if (m_port) {
        Unbind(Orbo::Port::EVT_PORT_ACCESS_DENIED, &CUpdateCommand::OnInstrumentInUse, this);
        Unbind(Orbo::Port::EVT_PORT_CONNECTED, &CUpdateCommand::OnPortConnected, this);
    }
    m_port.reset();
    m_usb.reset();
    m_awake.reset();
}

void CUpdateCommand::End(ExitCode code, const wxString& text)
{
    if (IsFinished())
        return;
    m_console.Outcome(code, text);
    ReleaseUsb();
    Finish(code);
}

bool CUpdateCommand::LoadContainer()
{
    if (m_options.container.empty()) {
        if (!m_container.LoadCarried()) {
            End(ExitCode::ContainerRefused, "ERROR: No OS resource! Please contact Tarsel Keyboards.");
            return false;
        }
    } else {
        std::string error;
        if (!m_container.LoadFile(m_options.container, error)) {
            End(ExitCode::ContainerRefused, wxString::FromUTF8("ERROR: " + error));
            return false;
        }
    }
    // The engine's own checks, on an engine with no port: a container that
    // fails them never reaches the USB layer. The engine shows why.
    CUpdateEngine check(&m_console, nullptr);
    if (!check.ValidateResource(m_container.Data(), m_container.Size())) {
        End(ExitCode::ContainerRefused, m_console.LastText());
        return false;
    }
    return true;
}

void CUpdateCommand::Start()
{
    m_stop = std::make_unique<CStopSignal>([this] { OnStopSignal(); });
    if (!LoadContainer())
        return;
    m_deadline = Clock::now() + std::chrono::seconds(m_options.waitSeconds);
    if (m_options.waitSeconds > 0)
        m_console.Note(wxString::Format("Waiting up to %d s for a %s to be connected...",
                                        m_options.waitSeconds, kProductName)
                           .utf8_string());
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
                End(ExitCode::NoInstrument,
                    wxString::Format("ERROR: %s and %s have the same serial number %s; "
                                     "connect only the one to update.",
                                     chosen.path, f.path, chosen.serial));
                return false;
            }
        return true;
    }
    if (matching.size() > 1) {
        wxString text = wxString::Format(
            "ERROR: %zu instruments found; choose one with --device PATH:", matching.size());
        for (const FoundInstrument& f : matching)
            text += "\n  " + wxString::FromUTF8(f.path) + "  serial " + f.serial;
        End(ExitCode::NoInstrument, text);
        return false;
    }
    if (Clock::now() < m_deadline)
        return false;
    const std::vector<std::string> closed = m_usb->Unopenable();
    if (!closed.empty())
        m_console.Note(CUsbSession::PermissionHelp(closed));
    for (const wxString& error : m_usb->Errors())
        m_console.Note(error.utf8_string());
    End(ExitCode::NoInstrument,
        m_options.device.empty()
            ? wxString::Format("ERROR: No %s found. Connect it, or wait for it with --wait SECONDS.",
                               kProductName)
            : wxString::Format("ERROR: No %s at %s.", kProductName, m_options.device));
    return false;
}

void CUpdateCommand::Connect(const FoundInstrument& chosen)
{
    m_console.Instrument(chosen.path, chosen.product, chosen.serial,
                         CUsbSession::ModeName(chosen.imageType));
    Orbo::USB::DeviceFilter filter(kFennikProductId, kFennikMainUnitKind);
    filter.serial = chosen.serial;
    m_port = std::make_unique<Orbo::Port::CPortUSB>(m_usb->Factory(), filter, this, kWaitingPort);
    Bind(Orbo::Port::EVT_PORT_ACCESS_DENIED, &CUpdateCommand::OnInstrumentInUse, this);
    Bind(Orbo::Port::EVT_PORT_CONNECTED, &CUpdateCommand::OnPortConnected, this);
}

// The engine joins the port once the port has told of its connection: it
// then hears of it once, on registering, as the window's engine does when
// the instrument comes after it.
void CUpdateCommand::OnPortConnected(Orbo::Port::CPortUSBEvent& event)
{
    event.Skip();
    if (m_engine || IsFinished())
        return;
    m_record = std::make_unique<CUpdateRecord>(&m_console, "cli", m_port.get(),
                                               std::make_unique<CRecordLog>(CRecordLog::DefaultFile()));
    m_record->SetObserver(this);
    m_console.SetOnReady([this] { OnReady(); });
    m_engine = std::make_unique<CUpdateEngine>(m_record.get(), m_port.get());
    m_engine->SetObserver(m_record.get());
    // Shown once already, by the check.
    m_console.SetMuted(true);
    m_engine->ValidateResource(m_container.Data(), m_container.Size());
    m_console.SetMuted(false);
}

void CUpdateCommand::OnTick()
{
    ++m_ticks;
    if (m_ticks % kRedrawTicks == 0)
        m_console.Tick();
    if (!m_port) {
        // After the arrivals that the scan queued: a port made before they
        // are handled would hear its instrument arrive a second time.
        if (m_usb && m_usb->Scanned() && !m_choosing) {
            m_choosing = true;
            CallAfter([this] {
                m_choosing = false;
                FoundInstrument chosen;
                if (!IsFinished() && !m_port && ChooseInstrument(chosen))
                    Connect(chosen);
            });
        }
        return;
    }
    // A halt that the engine does not count as a run's end (a port error
    // while idle) ends the command too.
    if (m_engine && m_engine->GetState() == CUpdateEngine::Halted && !m_started)
        End(ExitCode::Failed, m_console.LastText());
}

void CUpdateCommand::OnReady()
{
    // Once, as the window's button is pressed once; after the engine's
    // report has ended.
    if (m_ready)
        return;
    m_ready = true;
    CallAfter([this] {
        if (IsFinished() || !m_engine)
            return;
        m_awake = std::make_unique<Orbo::Platform::SleepInhibitor>(kSleepWho, kSleepWhy);
        m_awake->Acquire();
        if (!m_engine->StartUpdate(m_container.Data(), m_container.Size()))
            End(ExitCode::Failed, m_console.LastText());
    });
}

void CUpdateCommand::UpdateStarted(int, int)
{
    m_started = true;
}

void CUpdateCommand::UpdateEnded(UpdateOutcome outcome)
{
    // The engine's text has come; the engine returns before the USB layer
    // is let go.
    CallAfter([this, outcome] { End(CodeOf(outcome), m_console.LastText()); });
}

void CUpdateCommand::OnInstrumentInUse(Orbo::Port::CPortUSBEventEx&)
{
    End(ExitCode::Failed,
        wxString::Format("ERROR: The %s is in use by another application. Close it and try again.",
                         kProductName));
}

void CUpdateCommand::OnStopSignal()
{
    const bool running = m_started && m_engine && m_engine->IsBusy();
    if (!running) {
        End(ExitCode::Interrupted, "Stopped.");
        return;
    }
    const Clock::time_point now = Clock::now();
    if (m_firstStop && now - *m_firstStop <= kSecondStopWithin) {
        const wxString text = wxString::Format(
            "Update stopped. The %s stays in its update mode; run the update again to finish it.",
            kProductName);
        if (m_record)
            m_record->RecordEnd("interrupted", text);
        End(ExitCode::Interrupted, text);
        return;
    }
    m_firstStop = now;
    m_console.Note(wxString::Format(
                       "An update is running. Stopping now leaves the %s in its update mode, "
                       "without an operating system; it can be updated again. Press Ctrl-C again "
                       "within 5 seconds to stop.",
                       kProductName)
                       .utf8_string());
}
