// The update engine: its life, sending, the instrument's comings and
// goings, errors, the time-out and the version chain.

#include "update/UpdateEngine.h"

#include "orbo/port/PortUSB.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "talq/protocol/ctrl/SwType.h"
#include "talq/streams/BitStreamO.h"
#include "update/ITProtocol.h"
#include "update/LostContact.h"
#include "update/Product.h"

using namespace Talq::Protocol::Ctrl;

namespace {

// Port codes that every disconnection brings: the outstanding bulk read
// and the interrupt read fail.
constexpr int kBulkReadFailed = 19;
constexpr int kInterruptReadFailed = 21;
// CRpyVersionSpec's result for a component the instrument cannot report.
constexpr int kNotReported = 3;

}  // namespace

CUpdateEngine::CUpdateEngine(IUpdateObserver* observer, Orbo::Port::CPortUSB* port)
    : CCtrlBase(port), m_usbPort(port)
{
    m_events.Add(observer);
    if (m_port)
        m_port->RegisterProtocol(this);
}

CUpdateEngine::~CUpdateEngine()
{
    if (m_port)
        m_port->UnregisterProtocol(this);
    m_transfer.reset();
    m_buffer.reset();
    StopTimeout();
}

// --- Sending

bool CUpdateEngine::SendMessage(Talq::Port::CMsgBase& msg)
{
    Talq::CBitStreamO stream(m_buffer.get(), m_bufferSize * 8);
    msg.Write(stream);
    if (stream.Failed()) {
        // No frame of this size would ever be answered: say so now rather
        // than wait out the time-out.
        Show(ShownPlural("ERROR: Instrument takes messages of only %s byte.",
                         "ERROR: Instrument takes messages of only %s bytes.", m_bufferSize,
                         {NumberText(m_bufferSize)}));
        Halt();
        return false;
    }
    Send(stream);
    return true;
}

// The time-out is armed before the query goes out: a send that fails at
// once reaches OnError inside Send, and the halt there stops it.
void CUpdateEngine::SendQuery(Talq::Port::CMsgBase& msg, State next)
{
    m_state = next;
    StartTimeout(kReplyTimeoutMs);
    SendMessage(msg);
}

void CUpdateEngine::QueryVersionSpec(int swType, State next)
{
    CQryVersionSpec msg(this);
    msg.swType = swType;
    SendQuery(msg, next);
}

void CUpdateEngine::Reboot(int target, State next)
{
    CReqReboot msg(this);
    msg.target = target;
    m_state = next;
    AwaitReturn();
    SendMessage(msg);
}

// Armed once per restart, at the request: the instrument's leaving does not
// start the count again.
void CUpdateEngine::AwaitReturn()
{
    if (m_rebootWait.count() > 0)
        m_restartBound.Arm(m_rebootWait);
}

bool CUpdateEngine::AwaitingReturn() const
{
    return m_state == RebootingToUpdate || m_state == AwaitUpdateMode || m_state == Restarting ||
           m_state == AwaitRestart;
}

bool CUpdateEngine::BeginSession()
{
    if (m_state != Idle) {
        Show(CShownText("Cannot process files if not idle."));
        return false;
    }
    if (!m_usbPort || !m_usbPort->IsConnected()) {
        Show(CShownText("ERROR: No %s connected.", {kProductName}));
        return false;
    }
    // The client of an earlier run keeps no hold on the buffer it was lent.
    if (m_transfer)
        m_transfer->Halt();
    m_bufferSize = m_usbPort->GetMaxMessageSize();
    m_buffer = std::make_unique<std::uint8_t[]>(m_bufferSize);
    return true;
}

void CUpdateEngine::Halt(UpdateOutcome why)
{
    const bool wasBusy = IsBusy();
    m_state = Halted;
    StopTimeout();
    m_restartBound.End();
    if (m_transfer)
        m_transfer->Halt();
    if (wasBusy)
        m_events.RunEnded(why, m_events.LastText());
}

const wxString* CUpdateEngine::ProductName() const
{
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    return info ? &info->productName : nullptr;
}

// --- The instrument comes and goes

void CUpdateEngine::OnConnect()
{
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    OnInstrumentConnected(info ? info->osVersion : 0, info ? info->osBuild : 0);
}

void CUpdateEngine::OnDisconnect()
{
    OnInstrumentDisconnected();
}

void CUpdateEngine::OnInstrumentConnected(std::uint16_t version, std::uint16_t build)
{
    // It came back: the bound on its restart is met.
    if (AwaitingReturn())
        m_restartBound.End();
    switch (m_state) {
    case Idle:
        if (BeginSession()) {
            IdentifyInstrument();
            QueryVersionSpec(kSwOs, AwaitOsVersion);
        }
        return;
    case AwaitUpdateMode: {
        CQryVersion msg(this);
        SendQuery(msg, AwaitVersion);
        return;
    }
    case AwaitRestart:
        if (version == m_expectedVersion && build == m_expectedBuild) {
            Show(CShownText("Update completed successfully."));
            m_state = Idle;
            m_events.RunEnded(UpdateOutcome::Verified, m_events.LastText());
        } else {
            const wxString* name = ProductName();
            Show(CShownText("ERROR: Update seems to have failed. %s has version %s, build %s", {name ? *name : wxString(kProductName), NumberText(version), NumberText(build)}));
            Halt();
        }
        return;
    default:
        Halt();
        return;
    }
}

void CUpdateEngine::OnInstrumentDisconnected()
{
    // Nothing armed before the instrument went may fire over the next one.
    StopTimeout();
    switch (m_state) {
    case Idle:
        if (const wxString* name = ProductName())
            Show(CShownText("%s disconnected.", {*name}));
        else
            Show(CShownText("Please connect your %s to the USB port.", {kProductName}));
        m_events.ReadyChanged(false);
        return;
    case Halted:
        m_state = Idle;
        return;
    case RebootingToUpdate:
        Show(CShownText("Rebooting to update mode..."));
        m_state = AwaitUpdateMode;
        return;
    case Restarting:
        Show(CShownText("Waiting for reboot to complete..."));
        m_state = AwaitRestart;
        return;
    default:
        LoseContact();
        return;
    }
}

void CUpdateEngine::LoseContact()
{
    const wxString* name = ProductName();
    Show(LostContactText(name ? *name : wxString()));
    Halt(UpdateOutcome::LostContact);
}

void CUpdateEngine::OnError(const Talq::Port::PortError& error)
{
    // Every disconnection fails the outstanding reads; while the instrument
    // restarts, or while nothing runs, its disconnection says the rest.
    const bool readFailed = error.code == kBulkReadFailed || error.code == kInterruptReadFailed;
    const bool quietState =
        m_state == Idle || m_state == Halted || m_state == RebootingToUpdate || m_state == Restarting;
    const bool gone = Orbo::Port::CPortUSB::IsDeviceGone(error);
    if (quietState && (readFailed || gone))
        return;
    const wxString detail =
        wxString::Format("CtrlProtocol::OnError %d (%s)", error.code, GetErrorText(error));
    // Whatever failed because the instrument went is lost contact, said as
    // such; the port's own words are for the record.
    if (gone) {
        m_events.DetailNoted(detail);
        LoseContact();
        return;
    }
    Show(CShownText::Verbatim(detail));
    Halt(UpdateOutcome::Failed);
}

void CUpdateEngine::OnTimeout()
{
    Show(CShownText("ERROR: Timeout: No reply from synth"));
    Halt(UpdateOutcome::TimedOut);
}

void CUpdateEngine::OnRestartBoundExpired()
{
    if (!AwaitingReturn())
        return;
    Show(CShownText("ERROR: The %s did not come back after restarting.", {kProductName}));
    Halt(UpdateOutcome::LostContact);
}

// --- The version chain

void CUpdateEngine::FillVersion(int swType, const CRpyVersionSpec& msg)
{
    if (msg.result == kNotReported) {
        Show(CShownText("Connected, but unable to get %s version and build.",
                        {VersionTypeName(swType)}));
        m_identity.versions[swType] = VersionEntry{};
        return;
    }
    m_identity.versions[swType] = VersionEntry{msg.version, msg.build};
}

void CUpdateEngine::OnRpyVersionSpec(const CRpyVersionSpec& msg)
{
    StopTimeout();
    switch (m_state) {
    case AwaitOsVersion:
        FillVersion(kSwOs, msg);
        QueryVersionSpec(kSwBoot, AwaitBootVersion);
        return;
    case AwaitBootVersion:
        FillVersion(kSwBoot, msg);
        QueryVersionSpec(kSwUpdate, AwaitUpdateVersion);
        return;
    case AwaitUpdateVersion:
        FillVersion(kSwUpdate, msg);
        QueryVersionSpec(kSwTp, AwaitTpVersion);
        return;
    case AwaitTpVersion:
        FillVersion(kSwTp, msg);
        FinishVersionChain();
        return;
    default:
        return;
    }
}

void CUpdateEngine::FinishVersionChain()
{
    m_state = Idle;
    ReportInstrumentVersions();
    m_events.ReadyChanged(true);
    const VersionEntry& os = m_identity.versions[kSwOs];
    if (os.version == 0xFFFF || os.build == 0xFFFF)
        return;
    // The build's word is the text's own, translated with it; the same
    // English as FormatVersion writes.
    if (NamesBuild(os.version))
        Show(CShownText("Your current OS is %s, build %s.", {VersionNumber(os.version), NumberText(os.build)}));
    else
        Show(CShownText("Your current OS is %s.", {VersionNumber(os.version)}));
}

void CUpdateEngine::IdentifyInstrument()
{
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    m_identity = InstrumentIdentity{};
    m_identity.path = m_usbPort ? m_usbPort->GetDevicePath() : std::string();
    m_identity.product = info ? info->productName : wxString();
    m_identity.serial = info ? info->thirdString : wxString();
    m_identity.imageType = info ? int(info->imageType) : 0;
    m_events.InstrumentIdentified(m_identity);
}

void CUpdateEngine::ReportInstrumentVersions()
{
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    wxString text = info ? wxString::Format("%s %s (HW %d): ", info->productName,
                                            VersionTypeName(info->imageType),
                                            int(info->hardwareRevision))
                         : wxString();
    static constexpr int kListed[] = {kSwBoot, kSwUpdate, kSwOs, kSwTp};
    for (int swType : kListed) {
        text += wxString::Format(" %s ", VersionTypeName(swType));
        const VersionEntry& entry = m_identity.versions[swType];
        if (entry.version == 0xFFFF && entry.build == 0xFFFF)
            text += "n/a";
        else
            text += wxString::Format("v%.02f b%d", entry.version / 100.0, entry.build);
        if (swType != kSwTp)
            text += ", ";
    }
    m_identity.summary = text;
    m_events.InstrumentIdentified(m_identity);
}

CShownText CUpdateEngine::FormatVersion(int version, int build)
{
    if (!NamesBuild(version))
        return CShownText::Verbatim(VersionNumber(version));
    // TRANSLATORS: a version of the instrument's operating system and its
    // build number: "v1.21, build 900".
    return CShownText("%s, build %s", {VersionNumber(version), NumberText(build)});
}

wxString CUpdateEngine::VersionNumber(int version)
{
    return wxString::Format("v%.2f", version / 100.0);
}
