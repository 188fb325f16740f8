// The update engine: its life, sending, the instrument's comings and
// goings, errors, the time-out and the version chain.

#include "update/UpdateEngine.h"

#include "orbo/port/PortUSB.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "talq/protocol/ctrl/SwType.h"
#include "talq/streams/BitStreamO.h"
#include "update/ITProtocol.h"
#include "update/Product.h"
#include "update/Progress.h"

using namespace Talq::Protocol::Ctrl;

namespace {

// Port codes that every disconnection brings: the outstanding bulk read
// and the interrupt read fail.
constexpr int kBulkReadFailed = 19;
constexpr int kInterruptReadFailed = 21;
// CRpyVersionSpec's result for a component the instrument cannot report.
constexpr int kNotReported = 3;

}  // namespace

CUpdateEngine::CUpdateEngine(IProgress* progress, Orbo::Port::CPortUSB* port,
                             std::function<void()> updateDone)
    : CCtrlBase(port), m_progress(progress), m_usbPort(port), m_updateDone(std::move(updateDone))
{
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

void CUpdateEngine::SendMessage(Talq::Port::CMsgBase& msg)
{
    Talq::CBitStreamO stream(m_buffer.get(), m_bufferSize * 8);
    msg.Write(stream);
    Send(stream);
}

void CUpdateEngine::SendQuery(Talq::Port::CMsgBase& msg, State next)
{
    m_state = next;
    SendMessage(msg);
    StartTimeout(kReplyTimeoutMs);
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
    SendMessage(msg);
}

bool CUpdateEngine::BeginSession()
{
    if (m_state != Idle) {
        m_progress->ShowMessage("Cannot process files if not idle.");
        return false;
    }
    if (!m_usbPort || !m_usbPort->IsConnected()) {
        m_progress->ShowMessage(wxString::Format("ERROR: No %s connected.", kProductName));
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
    if (m_transfer)
        m_transfer->Halt();
    if (wasBusy && m_observer)
        m_observer->UpdateEnded(why);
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
    m_progress->SetInstrumentInfo(wxString());
    OnInstrumentDisconnected();
}

void CUpdateEngine::OnInstrumentConnected(std::uint16_t version, std::uint16_t build)
{
    switch (m_state) {
    case Idle:
        if (BeginSession())
            QueryVersionSpec(kSwOs, AwaitOsVersion);
        return;
    case AwaitUpdateMode: {
        CQryVersion msg(this);
        SendQuery(msg, AwaitVersion);
        return;
    }
    case AwaitRestart:
        if (version == m_expectedVersion && build == m_expectedBuild) {
            m_progress->ShowMessage("Update completed successfully.");
            m_state = Idle;
            if (m_updateDone)
                m_updateDone();
            if (m_observer)
                m_observer->UpdateEnded(UpdateOutcome::Verified);
        } else {
            const wxString* name = ProductName();
            m_progress->ShowMessage(
                wxString::Format("ERROR: Update seems to have failed. %s has version %d, build %d",
                                 name ? *name : wxString(kProductName), version, build));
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
            m_progress->ShowMessage(wxString::Format("%s disconnected.", *name));
        else
            m_progress->ShowMessage(
                wxString::Format("Please connect your %s to the USB port.", kProductName));
        m_progress->EnableUpdateButton(false);
        return;
    case Halted:
        m_state = Idle;
        return;
    case RebootingToUpdate:
        m_progress->ShowMessage("Rebooting to update mode...");
        m_state = AwaitUpdateMode;
        return;
    case Restarting:
        m_progress->ShowMessage("Waiting for reboot to complete...");
        m_state = AwaitRestart;
        return;
    default:
        if (const wxString* name = ProductName())
            m_progress->ShowMessage(wxString::Format("ERROR: Lost contact with %s.", *name));
        else
            m_progress->ShowMessage("ERROR: Lost contact with instrument");
        Halt(UpdateOutcome::LostContact);
        return;
    }
}

void CUpdateEngine::OnError(const Talq::Port::PortError& error)
{
    const bool quietState =
        m_state == Idle || m_state == Halted || m_state == RebootingToUpdate || m_state == Restarting;
    if (quietState && (error.code == kBulkReadFailed || error.code == kInterruptReadFailed))
        return;
    m_progress->ShowMessage(
        wxString::Format("CtrlProtocol::OnError %d (%s)", error.code, GetErrorText(error)));
    // Failed reads mid-run: the instrument has gone, or is going.
    const bool readFailed = error.code == kBulkReadFailed || error.code == kInterruptReadFailed;
    Halt(readFailed ? UpdateOutcome::LostContact : UpdateOutcome::Failed);
}

void CUpdateEngine::OnTimeout()
{
    m_progress->ShowMessage("ERROR: Timeout: No reply from synth");
    Halt(UpdateOutcome::TimedOut);
}

// --- The version chain

void CUpdateEngine::FillVersion(int swType, const CRpyVersionSpec& msg)
{
    if (msg.result == kNotReported) {
        m_progress->SetStatus(wxString("Connected, but unable to get ") + VersionTypeName(swType) +
                              " version and build.");
        m_versions[swType] = VersionEntry{};
        return;
    }
    m_versions[swType] = VersionEntry{msg.version, msg.build};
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
    m_progress->EnableUpdateButton(true);
    const VersionEntry& os = m_versions[kSwOs];
    if (os.version != 0xFFFF && os.build != 0xFFFF)
        m_progress->SetStatus(
            wxString::Format("Your current OS is %s.", FormatVersion(os.version, os.build)));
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
        const VersionEntry& entry = m_versions[swType];
        if (entry.version == 0xFFFF && entry.build == 0xFFFF)
            text += "n/a";
        else
            text += wxString::Format("v%.02f b%d", entry.version / 100.0, entry.build);
        if (swType != kSwTp)
            text += ", ";
    }
    m_progress->SetInstrumentInfo(text);
}

wxString CUpdateEngine::FormatVersion(int version, int build)
{
    const wxString suffix = version % 2 != 0 ? wxString::Format(", build %d", build) : wxString();
    return wxString::Format("v%.2f%s", version / 100.0, suffix);
}
