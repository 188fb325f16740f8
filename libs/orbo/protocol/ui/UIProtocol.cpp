/*
 * Drives the display by single requests: QueryInfo, Begin and End go through Request, which enters
 * a pending state, arms the time-out and sends; the matching reply handler stops the count,
 * normally makes the state ready again and reports to the IUIFinish. Progress and text await no
 * reply and leave the state alone, but are refused until an info query has delivered an entry. An
 * expiry leads to UIFailed, which nothing here leaves.
 */
#include "orbo/protocol/ui/UIProtocol.h"

#include <algorithm>

#include "talq/port/PortBase.h"
#include "talq/streams/BitStreamO.h"

namespace Orbo::Protocol::UI {

using namespace Talq::Protocol::UI;

CUIProtocol::CUIProtocol(Talq::Port::CPortBase* port, IUIFinish* finish)
    : CUIBase(port), m_buffer(new std::uint8_t[kBufferSize]), m_finish(finish)
{
    if (m_port)
        m_port->RegisterProtocol(this);
}

CUIProtocol::~CUIProtocol()
{
    // CPortUSB checks a write's tag against its registered protocols, so a completion arriving
    // after this reaches no destroyed driver.
    if (m_port)
        m_port->UnregisterProtocol(this);
}

void CUIProtocol::SendMessage(Talq::Port::CMsgBase& msg)
{
    // The stream is sized in bits: 4096 bytes make 32768.
    Talq::CBitStreamO stream(m_buffer.get(), m_bufferSize * 8);
    msg.Write(stream);
    Send(stream);
}

int CUIProtocol::Request(Talq::Port::CMsgBase& msg, State pending)
{
    if (m_state != UIReady)
        return kNotReady;
    // Pending and armed before the send: one that fails at once marks the
    // display failed in OnError, which stops the time-out.
    m_state = pending;
    StartTimeout(kReplyTimeoutMs);
    SendMessage(msg);
    return kSent;
}

int CUIProtocol::QueryInfo()
{
    CQryInfo msg(this);
    return Request(msg, UIInfoPending);
}

int CUIProtocol::Begin()
{
    CReqBegin msg(this);
    return Request(msg, UIBeginPending);
}

int CUIProtocol::End()
{
    CReqEnd msg(this);
    return Request(msg, UIEndPending);
}

int CUIProtocol::SendProgress(int percent)
{
    if (m_state != UIReady)
        return kNotReady;
    // With no entries, m_info[0] below would hold nothing from the instrument.
    if (m_infoCount == 0)
        return kNoInfo;
    CReqProgress msg(this);
    msg.option1 = 0;
    msg.option2 = m_info[0].variant > 1 ? 1 : 0;
    msg.option3 = 0;
    msg.percent = std::uint32_t(percent) & 0xFF;
    SendMessage(msg);
    return kSent;
}

int CUIProtocol::SendText(const wxString& text)
{
    if (m_state != UIReady)
        return kNotReady;
    if (m_infoCount == 0)
        return kNoInfo;
    CReqText msg(this);
    const wxScopedCharBuffer bytes = text.mb_str(*wxConvCurrent);
    if (bytes.data())
        msg.SetText(bytes.data(), bytes.length());
    SendMessage(msg);
    return kSent;
}

void CUIProtocol::OnError(const Talq::Port::PortError&)
{
    // An error while ready, such as a failed progress send, has no awaited answer to spoil and is
    // ignored.
    if (m_state != UIReady) {
        m_state = UIFailed;
        StopTimeout();
    }
}

void CUIProtocol::OnTimeout()
{
    m_state = UIFailed;
}

void CUIProtocol::OnRpyInfo(const CRpyInfo& msg)
{
    StopTimeout();
    if (m_state != UIInfoPending)
        return;
    if (msg.result != 0) {
        if (m_finish)
            m_finish->OnInfoReceived(true, 0, m_info);
        return;
    }
    // The cap keeps the copy inside m_info when a reply claims more than kMaxInfo entries.
    m_infoCount = std::min(msg.count, kMaxInfo);
    std::copy(msg.entries, msg.entries + m_infoCount, m_info);
    // Ready before the callback, so that the callback can itself start the next request.
    m_state = UIReady;
    if (m_finish)
        m_finish->OnInfoReceived(false, m_infoCount, m_info);
}

void CUIProtocol::OnAckBegin(const CAckBegin& msg)
{
    StopTimeout();
    if (m_state != UIBeginPending)
        return;
    m_state = UIReady;
    if (m_finish)
        m_finish->AfterUIBegin(msg.result != 0);
}

void CUIProtocol::OnAckEnd(const CAckEnd& msg)
{
    StopTimeout();
    if (m_state != UIEndPending)
        return;
    // A refused end is final, whereas a refused begin leaves the driver ready.
    m_state = msg.result != 0 ? UIFailed : UIReady;
    if (m_finish)
        m_finish->AfterUIEnd(msg.result != 0);
}

// The instrument's requests are not for this side.
void CUIProtocol::OnReqProgress(const CReqProgress&)
{
}

void CUIProtocol::OnReqText(const CReqText&)
{
}

void CUIProtocol::OnQryInfo(const CQryInfo&)
{
}

void CUIProtocol::OnReqEnd(const CReqEnd&)
{
}

void CUIProtocol::OnReqBegin(const CReqBegin&)
{
}

}  // namespace Orbo::Protocol::UI
