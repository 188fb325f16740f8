// The update engine's run: the carried container, the reboot into update
// mode, the transfer and the restart into the new operating system.

#include "update/UpdateEngine.h"

#include "orbo/port/PortUSB.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "talq/protocol/ctrl/SwType.h"
#include "update/ContainerCheck.h"
#include "update/ITProtocol.h"

using namespace Talq::Protocol::Ctrl;

namespace {

constexpr std::uint32_t kItProtocol = 2;
constexpr std::uint32_t kUiProtocol = 6;
// The UI protocol counts as available at exactly this version; StartTransfer treats a higher one
// as absent too.
constexpr int kUiVersion = 1;

// wxTRANSLATE marks a literal for the message catalogue but leaves it untranslated, which lets
// these be compile-time constants.
constexpr const char* kImageBroken =
    wxTRANSLATE("ERROR: OS BinFile seems broken. Checksum does not match.");
constexpr const char* kHeaderInvalid = wxTRANSLATE("ERROR: CAB-file header is invalid.");

}  // namespace

// The status goes out first, so the message is the text left as the last one. The constant false
// lets a caller refuse and leave in one statement.
bool CUpdateEngine::Refuse(const CShownText& status, const CShownText& message)
{
    Show(status);
    Show(message);
    return false;
}

bool CUpdateEngine::ValidateResource(const std::uint8_t* data, std::uint32_t size)
{
    const ContainerCheck check = CheckContainer(data, size);
    if (!check.Ok()) {
        const ContainerRefusal refusal = CarriedContainerRefusal(check.fault);
        return Refuse(CShownText(refusal.status), CShownText(refusal.message));
    }
    // Assigned after the check has passed, so a refused container leaves the values of the last
    // accepted one in place.
    m_expectedVersion = check.version;
    m_expectedBuild = check.build;
    m_events.ContainerAccepted(m_expectedVersion, m_expectedBuild);
    return true;
}

bool CUpdateEngine::StartUpdate(const std::uint8_t* data, std::uint32_t size)
{
    // The pointer is kept, not the bytes: StartTransfer hands it to the client several replies
    // later, so the caller must keep the container alive and unchanged until the run is over.
    m_containerData = data;
    m_containerSize = size;
    if (!BeginSession())
        return false;
    // A container that failed its own checks is never written into an
    // instrument.
    const ContainerCheck check = CheckContainer(data, size);
    if (check.fault == ContainerFault::HeaderInvalid)
        return Refuse(CShownText(kHeaderInvalid), CShownText(kHeaderInvalid));
    // Every fault other than a bad header is shown with the checksum text.
    if (!check.Ok())
        return Refuse(CShownText(kImageBroken), CShownText(kImageBroken));
    // The instrument must come back with the version of what it was sent.
    m_expectedVersion = check.version;
    m_expectedBuild = check.build;
    // Gives the run its one reboot into update mode, which OnRpyVersion spends.
    m_rebootAttempts = 0;
    // Told first: a send that fails at once ends the run inside SendQuery.
    m_events.RunStarted(check.version, check.build);
    CQryVersion msg(this);
    SendQuery(msg, AwaitVersion);
    return true;
}

// Decides by the software that answers. If kSwUpdate answers, the run goes straight on to the
// protocol query; anything else costs the one reboot, after which the version has to be asked for
// again.
void CUpdateEngine::OnRpyVersion(const CRpyVersion& msg)
{
    // Stopped before the state is looked at, so that even an unexpected reply leaves no time-out
    // running.
    StopTimeout();
    if (m_state != AwaitVersion) {
        Show(CShownText("Unexpected CRpyVersion message. State seems broken (%s).", {NumberText(m_state)}));
        Halt();
        return;
    }
    if (msg.swType == kSwUpdate) {
        CQryProtocol query(this);
        SendQuery(query, AwaitProtocol);
    } else if (m_rebootAttempts != 0) {
        // The count is 1 once the reboot has been requested. A second reply from other software
        // therefore ends the run here instead of rebooting the instrument over and over.
        Show(CShownText("ERROR: Synth is still not in update mode after reboot."));
        Halt();
    } else {
        ++m_rebootAttempts;
        Reboot(kSwUpdate, RebootingToUpdate);
    }
}

void CUpdateEngine::OnRpyProtocol(const CRpyProtocol& msg)
{
    StopTimeout();
    if (m_state != AwaitProtocol) {
        Show(CShownText("Unexpected CRpyProtocol message. State seems broken (%s).", {NumberText(m_state)}));
        Halt();
        return;
    }
    if (!msg.IsSupported(kItProtocol)) {
        Show(CShownText("ERROR: Instrument does not support IT-protocol."));
        Halt();
        return;
    }
    StartTransfer(msg);
}

void CUpdateEngine::StartTransfer(const CRpyProtocol& msg)
{
    m_itVersion = msg.GetProtocolVersion(kItProtocol);
    m_uiAvailable = msg.IsSupported(kUiProtocol) && msg.GetProtocolVersion(kUiProtocol) == kUiVersion;
    m_state = StartingTransfer;
    // Update mode is reached, so the attempt spent on getting there is not carried into the
    // restart after the transfer.
    m_rebootAttempts = 0;
    // The old client leaves its slot on the port before the new one takes it.
    m_transfer.reset();
    // The client works in the engine's own message buffer and gets a bare pointer to it, so
    // m_buffer must not be replaced or freed while this client exists.
    m_transfer = std::make_unique<CITProtocol>(m_usbPort, this, &m_events, m_buffer.get(),
                                               m_bufferSize, m_uiAvailable, m_itVersion);
    if (m_port)
        m_port->RegisterProtocol(m_transfer.get());
    // Set before the transfer starts: ITProtocolFinished accepts a report in this state alone, and
    // one made from inside StartFlashTransfer would otherwise halt the run as unexpected.
    m_state = Transferring;
    m_transfer->StartFlashTransfer(m_containerData, m_containerSize);
}

// --- What the transfer client reports

void CUpdateEngine::ITProtocolFinished(bool ok)
{
    if (m_state != Transferring) {
        Show(CShownText("Unexpected ITProtocolFinished. State seems broken (%s).", {NumberText(m_state)}));
        Halt();
        return;
    }
    if (!ok) {
        Halt(m_transfer ? m_transfer->GetFailure() : UpdateOutcome::Failed);  // it has shown why
        return;
    }
    Show(CShownText("Restarting..."));
    Reboot(kSwOs, Restarting);
}

void CUpdateEngine::CodeSectionStarted(std::uint32_t address)
{
    CReqBoot msg(this);
    msg.address = address;
    SendMessage(msg);
    Show(CShownText("BIN-file code section started."));
    m_state = Idle;
}

// Any of the three pointers may be null and is then skipped. The product id comes from the USB
// record, or is 0 without a port or record; version and build are those of the kSwBoot entry, cut
// to 16 bits.
void CUpdateEngine::GetInstrumentInfo(std::uint32_t* productId, std::uint16_t* version,
                                      std::uint16_t* build)
{
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    if (productId)
        *productId = info ? static_cast<std::uint32_t>(info->productId) : 0;
    if (version)
        *version = static_cast<std::uint16_t>(m_identity.versions[kSwBoot].version);
    if (build)
        *build = static_cast<std::uint16_t>(m_identity.versions[kSwBoot].build);
}
