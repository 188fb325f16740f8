// The update engine's run: the carried container, the reboot into update
// mode, the transfer and the restart into the new operating system.

#include "update/UpdateEngine.h"

#include <optional>

#include "orbo/port/PortUSB.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "talq/protocol/ctrl/SwType.h"
#include "update/BinFile.h"
#include "update/CabFile.h"
#include "update/ITProtocol.h"
#include "update/Progress.h"

using namespace Talq::Protocol::Ctrl;

namespace {

constexpr std::uint32_t kItProtocol = 2;
constexpr std::uint32_t kUiProtocol = 6;
constexpr int kUiVersion = 1;

constexpr const char* kImageBroken = "ERROR: OS BinFile seems broken. Checksum does not match.";

// The first image of a container whose header is valid; nothing when entry
// 0 holds none.
std::optional<CBinFile> FirstImage(const CCabFile& cab, const std::uint8_t* data)
{
    if (!cab.HasImage(0))
        return std::nullopt;
    return CBinFile(data + cab.GetImageOffset(0), cab.GetImageLength(0));
}

}  // namespace

bool CUpdateEngine::Refuse(const wxString& status, const wxString& message)
{
    m_progress->SetStatus(status);
    m_progress->ShowMessage(message);
    return false;
}

bool CUpdateEngine::ValidateResource(const std::uint8_t* data, std::uint32_t size)
{
    const CCabFile cab(data, size);
    if (!cab.IsValid())
        return Refuse("ERROR: Resource CAB-file does not validate.",
                      "ERROR: Resource CAB-file does note validate.");
    // An entry 0 that is not in use holds no image, whatever its length says.
    if (cab.GetImageOffset(0) == 0 || !cab.HasImage(0))
        return Refuse("ERROR: Resource CAB-file parse error.", "ERROR: Resource CAB-file parse error.");
    const std::optional<CBinFile> image = FirstImage(cab, data);
    if (!image || !image->IsValid())
        return Refuse(kImageBroken, kImageBroken);
    m_expectedVersion = image->GetVersion();
    m_expectedBuild = image->GetBuild();
    m_progress->SetVersionText(FormatVersion(m_expectedVersion, m_expectedBuild));
    return true;
}

bool CUpdateEngine::StartUpdate(const std::uint8_t* data, std::uint32_t size)
{
    m_containerData = data;
    m_containerSize = size;
    if (!BeginSession())
        return false;
    // Nothing is read from a container that is not there.
    const CCabFile cab(data, data ? size : 0);
    if (!data || !cab.IsValid())
        return Refuse("ERROR: CAB-file header is invalid.", "ERROR: CAB-file header is invalid.");
    // A container that failed its own checks is never written into an
    // instrument.
    const std::optional<CBinFile> image = FirstImage(cab, data);
    if (!image || !image->IsValid())
        return Refuse(kImageBroken, kImageBroken);
    m_rebootAttempts = 0;
    CQryVersion msg(this);
    SendQuery(msg, AwaitVersion);
    if (m_observer)
        m_observer->UpdateStarted(image->GetVersion(), image->GetBuild());
    return true;
}

void CUpdateEngine::OnRpyVersion(const CRpyVersion& msg)
{
    StopTimeout();
    if (m_state != AwaitVersion) {
        m_progress->ShowMessage(
            wxString::Format("Unexpected CRpyVersion message. State seems broken (%d).", m_state));
        Halt();
        return;
    }
    if (msg.swType == kSwUpdate) {
        CQryProtocol query(this);
        SendQuery(query, AwaitProtocol);
    } else if (m_rebootAttempts != 0) {
        m_progress->ShowMessage("ERROR: Synth is still not in update mode after reboot.");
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
        m_progress->ShowMessage(wxString::Format(
            "Unexpected CRpyProtocol message. State seems broken (%d).", m_state));
        Halt();
        return;
    }
    if (!msg.IsSupported(kItProtocol)) {
        m_progress->ShowMessage("ERROR: Instrument does not support IT-protocol.");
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
    m_rebootAttempts = 0;
    // The old client leaves its slot on the port before the new one takes it.
    m_transfer.reset();
    m_transfer = std::make_unique<CITProtocol>(m_usbPort, this, m_progress, m_buffer.get(),
                                               m_bufferSize, m_uiAvailable, m_itVersion);
    if (m_port)
        m_port->RegisterProtocol(m_transfer.get());
    m_state = Transferring;
    m_transfer->StartFlashTransfer(m_containerData, m_containerSize);
}

// --- What the transfer client reports

void CUpdateEngine::ITProtocolFinished(bool ok)
{
    if (m_state != Transferring) {
        m_progress->ShowMessage(wxString::Format(
            "Unexpected ITProtocolFinished. State seems broken (%d).", m_state));
        Halt();
        return;
    }
    if (!ok) {
        Halt(m_transfer ? m_transfer->GetFailure() : UpdateOutcome::Failed);  // it has shown why
        return;
    }
    m_progress->ShowMessage("Restarting...");
    Reboot(kSwOs, Restarting);
}

void CUpdateEngine::CodeSectionStarted(std::uint32_t address)
{
    CReqBoot msg(this);
    msg.address = address;
    SendMessage(msg);
    m_progress->ShowMessage("BIN-file code section started.");
    m_state = Idle;
}

void CUpdateEngine::GetInstrumentInfo(std::uint32_t* productId, std::uint16_t* version,
                                      std::uint16_t* build)
{
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    if (productId)
        *productId = info ? static_cast<std::uint32_t>(info->productId) : 0;
    if (version)
        *version = static_cast<std::uint16_t>(m_versions[kSwBoot].version);
    if (build)
        *build = static_cast<std::uint16_t>(m_versions[kSwBoot].build);
}
