// The image-transfer client: construction, the flash run, replies, errors
// and the time-out.

#include "update/ITProtocol.h"

#include <algorithm>
#include <cmath>

#include <wx/utils.h>

#include "orbo/port/PortUSB.h"
#include "orbo/protocol/ui/UIProtocol.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "talq/streams/BitStreamO.h"
#include "update/BinFile.h"
#include "update/ByteSum16.h"
#include "update/ITFinish.h"
#include "update/LostContact.h"
#include "update/UpdateObserver.h"

using namespace Talq::Protocol::IT;

namespace {

constexpr int kEraseProgressSpan = 30;
constexpr int kEraseDoneProgress = 50;
constexpr int kDataProgressStart = 30;
constexpr int kDataProgressSpan = 70;
// Lets the instrument settle after the last erase before the data begins.
constexpr int kAfterErasePauseMs = 50;
constexpr int kFlashMemory = 0;

// What a frame of msgSize bytes leaves for one block: header, check value
// and the block's length field go first. 0 when nothing is left.
std::uint32_t BlockSizeFor(std::uint32_t msgSize)
{
    const std::uint32_t overhead = Talq::Port::CPortUSBBase::kHeaderSize +
                                   Talq::Port::CPortUSBBase::kTrailerSize +
                                   CITProtocol::kBlockLengthField;
    // Tested before the subtraction, which is unsigned and would wrap to a huge size. If the
    // overhead were 20, a frame of 20 would give 0 and one of 21 would give 1.
    if (msgSize <= overhead)
        return 0;
    return std::min(CITProtocol::kMaxBlockSize, msgSize - overhead);
}

}  // namespace

CITProtocol::CITProtocol(Orbo::Port::CPortUSB* port, IITFinish* finish, IUpdateObserver* progress,
                         std::uint8_t* msgBuffer, std::uint32_t msgSize, bool uiAvailable,
                         int itVersion)
    : CITBase(port, static_cast<std::uint32_t>(itVersion)),
      m_progress(progress),
      m_finish(finish),
      m_usbPort(port),
      m_blockSize(BlockSizeFor(msgSize)),
      m_msgBuffer(msgBuffer),
      m_msgSize(msgSize),
      m_uiAvailable(uiAvailable)
{
    // m_blockSize is worked out from the parameter because it is declared, and so initialized,
    // before m_msgSize. The buffer gets at least one byte; a block size of 0 is refused by
    // HasRoomForData before any copy.
    m_block = std::make_unique<std::uint8_t[]>(std::max<std::uint32_t>(m_blockSize, 1));
}

CITProtocol::~CITProtocol()
{
    // Both timers call back into this object, so they stop before any member goes.
    StopTimeout();
    m_afterErase.Stop();
    if (m_port)
        m_port->UnregisterProtocol(this);
    // The display driver unregisters itself as it goes.
    m_ui.reset();
}

bool CITProtocol::IsRunActive() const
{
    // SectionEnd means two things: the end request awaits its answer, or the last section is done.
    // m_result, set in Finish, tells them apart.
    return m_state != NotStarted && m_state != Finished && m_state != Stopped &&
           !(m_state == SectionEnd && m_result);
}

void CITProtocol::Halt()
{
    StopTimeout();
    m_afterErase.Stop();
    if (m_ui)
        m_ui->StopTimeout();
    m_displayWait = DisplayWait::None;
    if (IsRunActive())
        m_state = Stopped;
    // Without the buffer, SendRequest writes nothing more and StoppedBySend returns true, so a
    // display step in progress goes no further.
    m_msgBuffer = nullptr;
    m_msgSize = 0;
}

void CITProtocol::Fail(const CShownText& text)
{
    // Read before m_state changes: IsRunActive is false once the state is Stopped, and the failure
    // would go unreported.
    const bool running = IsRunActive();
    StopTimeout();
    m_afterErase.Stop();
    m_displayWait = DisplayWait::None;
    if (!text.IsEmpty())
        m_progress->TextShown(text);
    m_state = Stopped;
    m_result = false;
    // A run is reported once; a stray reply after its end only shows.
    if (running && m_finish)
        m_finish->ITProtocolFinished(false);
}

void CITProtocol::SendRequest(Talq::Port::CMsgBase& msg)
{
    // A buffer that was let go is never written: the run is over.
    if (!m_msgBuffer)
        return;
    Talq::CBitStreamO stream(m_msgBuffer, m_msgSize * 8);
    msg.Write(stream);
    // Armed first: a send that fails at once stops the run inside Send,
    // and the time-out with it.
    StartTimeout(kReplyTimeoutMs);
    Send(stream);
}

bool CITProtocol::StoppedBySend() const
{
    return m_state == Stopped || !m_msgBuffer;
}

bool CITProtocol::RunOver() const
{
    return m_state == Finished || (m_state == SectionEnd && m_result);
}

bool CITProtocol::HasRoomForData()
{
    if (m_blockSize > 0)
        return true;
    // Refused before anything is erased or written.
    m_state = InfoQuery;
    // Fail reports only an active run. InfoQuery counts as one, whereas with NotStarted the error
    // would be shown but the engine never told.
    Fail(ShownPlural("ERROR: Instrument takes messages of only %s byte.",
                     "ERROR: Instrument takes messages of only %s bytes.", m_msgSize,
                     {NumberText(m_msgSize)}));
    return false;
}

// --- The flash run

bool CITProtocol::StartFlashTransfer(const std::uint8_t* data, std::uint32_t size)
{
    // Only the pointer is kept, and blocks are copied from it as they go out, so the caller's data
    // must stay in place until the run ends.
    m_data = data;
    m_total = size;
    m_result = false;
    if (!HasRoomForData())
        return true;
    // Both ways lead to QueryMemory; with a display, AfterUIBegin calls it once the display has
    // answered or failed.
    if (m_uiAvailable) {
        m_state = UIOpenForFlash;
        OpenDisplay();
    } else {
        QueryMemory();
    }
    return true;
}

void CITProtocol::QueryMemory()
{
    CQryInfo msg(this);
    // Set before the send, as in the other steps: a send that fails at once leaves Stopped, which
    // a later assignment would overwrite.
    m_state = InfoQuery;
    SendRequest(msg);
}

void CITProtocol::OnRpyInfo(const CRpyInfo& msg)
{
    if (RunOver())
        return;
    StopTimeout();
    if (m_state != InfoQuery) {
        Fail(CShownText("Unexpected CRpyInfo message. State seems broken (%s).", {NumberText(m_state)}));
        return;
    }
    // Just the first region of the first table is used, so both counts are checked before it is
    // read.
    if (msg.tables[0].count == 0 || msg.RegionCount(0) == 0) {
        Fail(CShownText("ERROR: Instrument reports no flash memory."));
        return;
    }
    const CRpyInfo::Region& flash = msg.tables[0].regions[0];
    if (flash.sectorSize == 0) {
        Fail(CShownText("ERROR: Instrument reports flash sectors of 0 bytes."));
        return;
    }
    m_flashStart = flash.address;
    // A part-filled last sector must be erased too, hence the rounding up: 100000 bytes in sectors
    // of 65536 give 1.53, so 2. A double holds every 32-bit value exactly.
    m_sectorsNeeded = static_cast<std::uint32_t>(
        std::ceil(static_cast<double>(m_total) / static_cast<double>(flash.sectorSize)));
    m_sectorIndex = 0;

    if (m_sectorsNeeded > flash.sectorCount) {
        // The text keeps its "Error:" spelling; it is the one users know.
        m_progress->TextShown(CShownText("Error: File is too big! Memory is only %s KB.", {NumberText((flash.sectorCount * flash.sectorSize) / 1024)}));
        Fail(CShownText());
        return;
    }
    // All three ways end in StartErase. With text the path is DisplayText, AfterUIText,
    // DisplayProgress, AfterUIProgress; without text it begins at DisplayProgress.
    if (!m_uiAvailable) {
        StartErase();
    } else if (m_uiText) {
        m_state = UITextErasing;
        DisplayText("Erasing...");
    } else {
        m_state = UIProgressBeforeErase;
        DisplayProgress(0);
    }
}

void CITProtocol::StartErase()
{
    m_progress->TextShown(CShownText("Freeing space for update..."));
    m_progress->ProgressChanged(0);
    SendErase();
}

void CITProtocol::SendErase()
{
    CReqErase msg(this);
    msg.memory = kFlashMemory;
    msg.region = 0;
    // One sector per request; the index moves on in OnAckErase, so a failure there names the
    // sector that was refused.
    msg.sector = m_sectorIndex;
    m_state = Erasing;
    SendRequest(msg);
}

void CITProtocol::OnAckErase(const CAckErase& msg)
{
    if (RunOver())
        return;
    StopTimeout();
    if (m_state != Erasing) {
        Fail(CShownText("Unexpected CAckErase message. State seems broken (%s).", {NumberText(m_state)}));
        return;
    }
    if (msg.result != 0) {
        m_progress->TextShown(CShownText("Erase sector %s failed", {NumberText(m_sectorIndex)}));
        Fail(CShownText());
        return;
    }
    ++m_sectorIndex;
    if (m_sectorIndex < m_sectorsNeeded) {
        // With 3 of 4 sectors erased this is 0.75 * 30 = 22.5, cut to 22.
        const int percent = static_cast<int>(static_cast<double>(m_sectorIndex) /
                                             static_cast<double>(m_sectorsNeeded) *
                                             kEraseProgressSpan);
        m_progress->ProgressChanged(percent);
        if (m_uiAvailable) {
            m_state = UIProgressErase;
            DisplayProgress(percent);
        } else {
            SendErase();
        }
        return;
    }
    AfterErase();
}

// No request is in flight during the pause and m_state stays Erasing, so the run still counts as
// active; Halt and Fail end the pause by stopping the timer.
void CITProtocol::AfterErase()
{
    m_progress->ProgressChanged(kEraseDoneProgress);
    // A pause of this instrument's only: the GUI thread goes on serving the
    // others meanwhile.
    m_afterErase.StartOnce(kAfterErasePauseMs);
}

void CITProtocol::ContinueAfterErase()
{
    if (!m_msgBuffer || m_state == Stopped)
        return;
    if (m_uiText) {
        m_state = UITextReceiving;
        DisplayText("Receiving...");
    } else {
        StartData();
    }
}

void CITProtocol::StartData()
{
    m_progress->TextShown(CShownText("Sending update..."));
    m_result = false;
    m_dataSum = 0;
    m_remaining = m_total;
    m_offset = 0;
    m_blocksSent = 0;
    CReqXfrBegin msg(this);
    msg.memory = kFlashMemory;
    msg.region = 0;
    msg.address = m_flashStart;
    msg.length = m_total;
    m_state = FlashBegin;
    SendRequest(msg);
}

void CITProtocol::OnAckXfrBegin(const CAckXfrBegin& msg)
{
    if (RunOver())
        return;
    StopTimeout();
    if (m_state != FlashBegin && m_state != SectionBegin) {
        Fail(CShownText("Unexpected CAckXfrBegin message. State seems broken (%s).", {NumberText(m_state)}));
        return;
    }
    if (msg.result != 0) {
        Fail(CShownText("ERROR: Unable to initiate data transfer."));
        return;
    }
    m_state = m_state == FlashBegin ? FlashData : SectionData;
    // The first block goes out as if a block had been acknowledged.
    OnAckXfrData(CAckXfrData(this, 0));
}

void CITProtocol::OnAckXfrData(const CAckXfrData& msg)
{
    if (RunOver())
        return;
    StopTimeout();
    if (m_state != FlashData && m_state != SectionData) {
        Fail(CShownText("Unexpected CAckXfrData message. State seems broken (%s).", {NumberText(m_state)}));
        return;
    }
    if (msg.result != 0) {
        // m_blocksSent was raised when the block went out, so the refused block, counted from 0,
        // is one less.
        Fail(CShownText("ERROR: Data block %s was not accepted.", {NumberText(m_blocksSent - 1)}));
        return;
    }
    int percent;
    if (m_state == FlashData) {
        // With 500 of 1000 bytes left this is 0.5 * 70 + 30 = 65. Only acknowledged bytes count,
        // since the next block waits for this reply.
        percent = static_cast<int>(static_cast<double>(m_total - m_remaining) /
                                       static_cast<double>(m_total) * kDataProgressSpan +
                                   kDataProgressStart);
    } else {
        const std::uint32_t length = m_section.GetLength();
        // An empty section has nothing to divide by and counts as complete; 250 of 1000 bytes give
        // 25.
        percent = length == 0 ? 100
                              : static_cast<int>(static_cast<double>(m_sectionSent) /
                                                 static_cast<double>(length) * 100);
    }
    m_progress->ProgressChanged(percent);
    if (m_uiAvailable) {
        m_state = m_state == FlashData ? UIProgressFlashData : UIProgressSectionData;
        DisplayProgress(percent);
    } else if (m_state == FlashData) {
        SendNextBlock();
    } else {
        SendNextSectionBlock();
    }
}

// Sends one block, or the end request with the checksum when none is left. Each acknowledgement
// leads back here, directly or through the display: 1000 bytes in blocks of 400 go as 400, 400,
// 200, then the end.
void CITProtocol::SendNextBlock()
{
    if (m_remaining > 0) {
        const std::uint32_t n = std::min(m_blockSize, m_remaining);
        std::copy_n(m_data + m_offset, n, m_block.get());
        CReqXfrData msg(this);
        msg.length = n;
        msg.data = m_block.get();
        // The block sums add up in 32 bits. Wrapping there leaves the low 16 bits right, and those
        // are all that is sent: 0x12345 goes out as 0x2345.
        m_dataSum += ByteSum16(m_block.get(), n, 0);
        m_offset += n;
        m_remaining -= n;
        ++m_blocksSent;
        m_state = FlashData;
        SendRequest(msg);
        return;
    }
    CReqXfrEnd msg(this);
    msg.checksum = static_cast<std::uint16_t>(m_dataSum);
    m_state = FlashEnd;
    SendRequest(msg);
}

void CITProtocol::OnAckXfrEnd(const CAckXfrEnd& msg)
{
    if (RunOver())
        return;
    StopTimeout();
    if (m_state != FlashEnd && m_state != SectionEnd) {
        Fail(CShownText("Unexpected CAckXfrEnd message. State seems broken (%s).", {NumberText(m_state)}));
        return;
    }
    if (msg.result != 0) {
        Fail(CShownText("ERROR: Instrument reports a checksum error in the received data."));
        return;
    }
    if (m_state == FlashEnd) {
        // Set before Finish, which may wait for the display: a repeated acknowledgement then finds
        // RunOver true and is dropped.
        m_state = Finished;
        Finish();
        return;
    }
    ++m_sectionIndex;
    if (m_sectionIndex < m_image->GetSectionCount())
        BeginSection();
    else
        Finish();
}

void CITProtocol::Finish()
{
    // For a section run this is what makes RunOver true, so it precedes the closing of the
    // display.
    m_result = true;
    if (m_uiAvailable)
        CloseDisplay();
    else
        Report();
}

void CITProtocol::Report()
{
    if (!m_finish)
        return;
    // The engine gets one of the two calls, never both; CodeSectionStarted stands for success too.
    if (m_codeSent && m_result)
        m_finish->CodeSectionStarted(m_codeAddress);
    else
        m_finish->ITProtocolFinished(m_result);
}

void CITProtocol::OnAckReset(const CAckReset&)
{
    if (RunOver())
        return;
    StopTimeout();
}

// --- Errors, disconnection and the time-out

void CITProtocol::OnDisconnect()
{
    // The engine tells the user that the instrument has gone.
    Halt();
}

void CITProtocol::OnError(const Talq::Port::PortError& error)
{
    // The instrument has accepted the data by then, so a port error while the display closes does
    // not turn success into failure.
    if (m_state == Finished)
        return;
    const wxString detail =
        wxString::Format("CITProtocol::OnError %d (%s)", error.code, GetErrorText(error));
    if (!Orbo::Port::CPortUSB::IsDeviceGone(error)) {
        Fail(CShownText::Verbatim(detail));
        return;
    }
    // The instrument went: said as such, the port's words kept for the record.
    m_failure = UpdateOutcome::LostContact;
    if (m_progress)
        m_progress->DetailNoted(detail);
    const Orbo::USB::CUSBDeviceInfo* info = m_usbPort ? m_usbPort->GetDeviceInfo() : nullptr;
    Fail(LostContactText(info ? info->productName : wxString()));
}

void CITProtocol::OnTimeout()
{
    // A display that does not answer costs one time-out: the run goes on
    // without it, or ends when it was being closed.
    const DisplayWait display = m_displayWait;
    // Cleared first, so that a display answer arriving after the End time-out finds no wait in
    // AfterUIEnd and the run is not reported twice.
    m_displayWait = DisplayWait::None;
    switch (display) {
    case DisplayWait::Info:
    case DisplayWait::Begin:
        AfterUIBegin(true);
        return;
    case DisplayWait::End:
        Report();
        return;
    case DisplayWait::None:
        break;
    }
    // Set before Fail, which calls the engine: GetFailure must already give the reason by then.
    m_failure = UpdateOutcome::TimedOut;
    Fail(CShownText("ERROR: Timeout: No reply from synth"));
}
