#include "cli/InstrumentUpdate.h"

#include "orbo/port/PortUSB.h"
#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/DeviceFilter.h"
#include "talq/protocol/ctrl/SwType.h"
#include "update/Container.h"
#include "update/ContainerCheck.h"
#include "update/Product.h"
#include "update/RecordLog.h"
#include "update/UpdateEngine.h"
#include "update/UpdateRecord.h"

namespace {

constexpr bool kWaitingPort = false;
constexpr int kOperatingSystemImage = 0;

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

CInstrumentUpdate::CInstrumentUpdate(Orbo::USB::CFactory* factory, const FoundInstrument& found,
                                     const CContainer& container, IUpdateObserver* view,
                                     Settings settings, EndedCall ended)
    : m_found(found),
      m_container(container),
      m_view(view),
      m_settings(settings),
      m_endedCall(std::move(ended))
{
    Orbo::USB::DeviceFilter filter(kFennikProductId, kFennikMainUnitKind);
    filter.serial = found.serial;
    Bind(Orbo::Port::EVT_PORT_ACCESS_DENIED, &CInstrumentUpdate::OnInstrumentInUse, this);
    Bind(Orbo::Port::EVT_PORT_CONNECTED, &CInstrumentUpdate::OnPortConnected, this);
    Bind(Orbo::Port::EVT_PORT_ERROR, &CInstrumentUpdate::OnPortError, this);
    Bind(wxEVT_TIMER, &CInstrumentUpdate::OnOpenWaitOver, this, m_openWait.GetId());
    const int openWait = m_settings.openWaitSeconds > 0 ? m_settings.openWaitSeconds : kOpenWaitDefault;
    m_openWait.StartOnce(openWait * 1000);
    m_port = std::make_unique<Orbo::Port::CPortUSB>(factory, filter, this, kWaitingPort);
}

CInstrumentUpdate::~CInstrumentUpdate()
{
    ReleaseUsb();
}

void CInstrumentUpdate::ReleaseUsb()
{
    m_openWait.Stop();
    m_engine.reset();
    m_record.reset();
    m_port.reset();
}

// The engine joins the port once the port has told of its connection: it
// then hears of it once, on registering, as the window's engine does when
// the instrument comes after it.
void CInstrumentUpdate::OnPortConnected(Orbo::Port::CPortUSBEvent& event)
{
    event.Skip();
    if (m_engine || m_ended)
        return;
    m_openWait.Stop();
    m_record = std::make_unique<CUpdateRecord>("cli",
                                               std::make_unique<CRecordLog>(CRecordLog::DefaultFile()));
    // The record first, the view after it, this object last; all of them
    // before the engine hears of the connection, which it does as it is
    // made.
    m_events.Add(m_record.get());
    m_events.Add(m_view);
    m_events.Add(this);
    const ContainerCheck check = CheckContainer(m_container.Data(), m_container.Size());
    m_carriedVersion = check.version;
    m_carriedBuild = check.build;
    m_events.ContainerAccepted(check.version, check.build);
    m_engine = std::make_unique<CUpdateEngine>(&m_events, m_port.get());
    m_engine->SetRebootWait(m_settings.rebootWaitSeconds * 1000);
}

void CInstrumentUpdate::OnInstrumentInUse(Orbo::Port::CPortUSBEventEx&)
{
    End(ExitCode::Failed, CShownText("ERROR: The %s is in use by another application. Close it "
                                     "and try again.",
                                     {kProductName}));
}

// Before the engine exists the port's errors are its opens': one that
// failed because the instrument has gone waits (bounded) for it to come
// back, one held by another program is retried by the port, and any other
// ends the instrument's update with the port's text. Once the engine runs,
// it hears every error itself.
void CInstrumentUpdate::OnPortError(Orbo::Port::CPortUSBEvent& event)
{
    event.Skip();
    if (m_engine || m_ended || event.GetCause() != Orbo::Port::CPortUSBEvent::Cause::Fault)
        return;
    End(ExitCode::Failed, CShownText("ERROR: %s", {event.GetText()}));
}

// The instrument that the scan found never opened: it left before its
// update began, as if it had never been there.
void CInstrumentUpdate::OnOpenWaitOver(wxTimerEvent&)
{
    if (!m_engine && !m_ended)
        End(ExitCode::NoInstrument, CUsbSession::NoInstrumentText());
}

bool CInstrumentUpdate::IsWriting() const
{
    return m_started && !m_ended && m_engine && m_engine->IsBusy();
}

double CInstrumentUpdate::Seconds() const
{
    const auto until = m_ended ? m_end : std::chrono::steady_clock::now();
    return std::chrono::duration<double>(until - m_begin).count();
}

void CInstrumentUpdate::InstrumentIdentified(const InstrumentIdentity& instrument)
{
    if (!m_started && instrument.versions[Talq::Protocol::Ctrl::kSwOs].IsKnown())
        m_osBefore = instrument.versions[Talq::Protocol::Ctrl::kSwOs];
}

void CInstrumentUpdate::ReadyChanged(bool ready)
{
    // Once, as the window's button is pressed once; after the engine's
    // report has ended.
    if (!ready || m_ready)
        return;
    m_ready = true;
    CallAfter([this] { StartWhenReady(); });
}

void CInstrumentUpdate::StartWhenReady()
{
    if (m_ended || !m_engine)
        return;
    const InstrumentIdentity& identity = m_engine->GetIdentity();
    if (m_settings.skipUpToDate && identity.imageType == kOperatingSystemImage &&
        m_osBefore.version == m_carriedVersion && m_osBefore.build == m_carriedBuild) {
        const wxString version = CUpdateEngine::VersionNumber(m_carriedVersion);
        // An odd version is named with its build, in the one text.
        End(ExitCode::Ok,
            CUpdateEngine::NamesBuild(m_carriedVersion)
                ? CShownText("Up to date: the %s runs %s, build %s, already.",
                             {kProductName, version, NumberText(m_carriedBuild)})
                : CShownText("Up to date: the %s runs %s already.", {kProductName, version}),
            true);
        return;
    }
    if (!m_engine->StartUpdate(m_container.Data(), m_container.Size()))
        End(ExitCode::Failed, m_events.LastText());
}

void CInstrumentUpdate::RunStarted(int, int)
{
    m_started = true;
}

void CInstrumentUpdate::RunEnded(UpdateOutcome outcome, const CShownText& text)
{
    End(CodeOf(outcome), text);
}

void CInstrumentUpdate::Poll()
{
    if (!m_ended && m_engine && m_engine->GetState() == CUpdateEngine::Halted && !m_started)
        End(ExitCode::Failed, m_events.LastText());
}

void CInstrumentUpdate::Stop(ExitCode code, const CShownText& text, const char* recordOutcome)
{
    if (m_ended)
        return;
    if (m_record && m_started)
        m_record->RecordEnd(recordOutcome, text.English());
    End(code, text);
}

void CInstrumentUpdate::End(ExitCode code, const CShownText& text, bool upToDate)
{
    if (m_ended)
        return;
    m_ended = true;
    m_end = std::chrono::steady_clock::now();
    m_result = Result{code, text, upToDate};
    // The engine may be inside its own call: the command hears of the end,
    // and may let the USB layer go, from the event loop.
    CallAfter([this] {
        if (m_endedCall)
            m_endedCall(*this);
    });
}
