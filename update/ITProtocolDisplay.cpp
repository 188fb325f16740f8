// The image-transfer client's use of the instrument's display: opened
// before the run, given texts and percentages (not acknowledged), closed
// after it. A display that fails or stays silent never stops the transfer.

#include "update/ITProtocol.h"

#include "orbo/port/PortUSB.h"
#include "orbo/protocol/ui/UIProtocol.h"
#include "update/UpdateObserver.h"

using Orbo::Protocol::UI::CUIProtocol;

void CITProtocol::OpenDisplay()
{
    m_ui.reset();
    m_ui = std::make_unique<CUIProtocol>(m_usbPort, this);
    if (!AskDisplay(DisplayWait::Info, &CUIProtocol::QueryInfo))
        AfterUIBegin(true);
}

// The display driver's own time-out calls nothing back; this one does. It
// is armed before the request goes out, so that a send that fails at once
// stops it with the run. False when the display took no request.
bool CITProtocol::AskDisplay(DisplayWait what, int (CUIProtocol::*request)())
{
    m_displayWait = what;
    StartTimeout(kReplyTimeoutMs);
    if (((*m_ui).*request)() == CUIProtocol::kSent)
        return true;
    StopTimeout();
    m_displayWait = DisplayWait::None;
    return false;
}

void CITProtocol::OnInfoReceived(bool, unsigned count,
                                 const Orbo::Protocol::UI::UIInfoEntry* entries)
{
    StopTimeout();
    m_displayWait = DisplayWait::None;
    m_uiText = false;
    for (unsigned i = 0; i < count; ++i)
        m_uiText = m_uiText || entries[i].kind == 0;
    if (m_state != UIOpenForFlash && m_state != UIOpenForImage) {
        Fail(CShownText("Unexpected OnInfoRecevied. State seems broken (%s).", {NumberText(m_state)}));
        return;
    }
    if (!AskDisplay(DisplayWait::Begin, &CUIProtocol::Begin))
        AfterUIBegin(true);
}

void CITProtocol::AfterUIBegin(bool)
{
    StopTimeout();
    m_displayWait = DisplayWait::None;
    if (m_state == UIOpenForFlash)
        QueryMemory();
    else if (m_state == UIOpenForImage)
        BeginSection();
    else
        Fail(CShownText("Unexpected AfterUIBegin. State seems broken (%s).", {NumberText(m_state)}));
}

void CITProtocol::DisplayText(const char* text)
{
    if (m_ui)
        m_ui->SendText(text);
    if (!StoppedBySend())
        AfterUIText();
}

void CITProtocol::DisplayProgress(int percent)
{
    if (m_ui)
        m_ui->SendProgress(percent);
    if (!StoppedBySend())
        AfterUIProgress();
}

void CITProtocol::AfterUIText()
{
    if (m_state == UITextErasing) {
        m_state = UIProgressBeforeErase;
        DisplayProgress(0);
    } else if (m_state == UITextReceiving) {
        StartData();
    } else {
        Fail(CShownText("Unexpected AfterUIText. State seems broken (%s).", {NumberText(m_state)}));
    }
}

void CITProtocol::AfterUIProgress()
{
    switch (m_state) {
    case UIProgressFlashData:
        SendNextBlock();
        break;
    case UIProgressSectionData:
        SendNextSectionBlock();
        break;
    case UIProgressBeforeErase:
        StartErase();
        break;
    case UIProgressErase:
        SendErase();
        break;
    default:
        Fail(CShownText("ERROR: Progress sending failed"));
        break;
    }
}

void CITProtocol::CloseDisplay()
{
    if (!m_ui || !AskDisplay(DisplayWait::End, &CUIProtocol::End))
        Report();
}

void CITProtocol::AfterUIEnd(bool)
{
    StopTimeout();
    if (m_displayWait != DisplayWait::End)
        return;
    m_displayWait = DisplayWait::None;
    Report();
}
