#include "orbo/port/PortUSB.h"

#include <algorithm>
#include <cerrno>

#include "orbo/ThreadCheck.h"
#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/DeviceSlot.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/ResultText.h"
#include "orbo/usb/StreamDuplex.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/XUSBException.h"
#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Orbo::Port {

using namespace Orbo::USB;
using Talq::Port::PortError;

namespace {
constexpr int kReconnectTimerId = 22222;
constexpr const char* kAccessDenied = "Access denied";
}  // namespace

wxBEGIN_EVENT_TABLE(CPortUSB, CEventHandlerEx)
    EVT_USB_EVENT(EVT_USB_DEVICE_ARRIVED, wxID_ANY, CPortUSB::OnPassOn)
    EVT_USB_EVENT(EVT_USB_DEVICE_REMOVED, wxID_ANY, CPortUSB::OnPassOn)
    EVT_USB_EVENT(EVT_USB_DEVICE_ERROR, wxID_ANY, CPortUSB::OnPassOn)
    EVT_USB_EVENT(EVT_USB_DEVICE_IN_USE, wxID_ANY, CPortUSB::OnDeviceInUse)
    EVT_USB_IO_EVENT(EVT_USB_STREAM_READ, wxID_ANY, CPortUSB::OnStreamRead)
    EVT_USB_IO_EVENT(EVT_USB_STREAM_WRITTEN, wxID_ANY, CPortUSB::OnStreamWritten)
    EVT_USB_IO_EVENT(EVT_USB_STREAM_INTERRUPT, wxID_ANY, CPortUSB::OnStreamInterrupt)
    EVT_USB_RESULT_EVENT(EVT_USB_STREAM_ERROR, wxID_ANY, CPortUSB::OnStreamError)
    EVT_USB_EVENT(EVT_USB_STREAM_CONNECTED, wxID_ANY, CPortUSB::OnStreamConnected)
    EVT_USB_EVENT(EVT_USB_STREAM_DISCONNECTED, wxID_ANY, CPortUSB::OnStreamDisconnected)
    EVT_TIMER(kReconnectTimerId, CPortUSB::OnReconnectTimer)
wxEND_EVENT_TABLE()

CPortUSB::CPortUSB(CFactory* factory, const DeviceFilter& filter, wxEvtHandler* window,
                   bool passive, const PortUsbTimings& timings)
    : CEventHandlerEx(-1), m_timings(timings), m_factory(factory), m_passive(passive),
      m_reconnectTimer(this, kReconnectTimerId)
{
    m_filter = std::make_unique<DeviceFilter>(filter);
    SetTarget(window);
    PushHandler(factory, this);
    RecreateStream(*m_filter);
    if (IsConnected())
        TakeMaxMessageSize();
}

CPortUSB::~CPortUSB()
{
    m_reconnectTimer.Stop();
    NotifyDisconnect();
    RemoveHandler(m_factory, this);
    // The stream before the filter, as they were made the other way round.
    m_stream.reset();
    m_filter.reset();
}

void CPortUSB::RegisterProtocol(Talq::Port::CProtocolBase* protocol)
{
    ORBO_ASSERT_GUI_THREAD();
    CPortUSBBase::RegisterProtocol(protocol);
    if (protocol && IsConnected() && !m_passive)
        protocol->OnConnect();
}

int CPortUSB::Write(Talq::CBitStreamO& stream)
{
    ORBO_ASSERT_GUI_THREAD();
    try {
        if (!m_stream)
            throw XUSBException(kUSBWriteFailed, ENODEV);
        m_stream->WriteSync(stream.GetBuffer(), stream.GetPos() / 8);
        return 0;
    } catch (const XUSBException& e) {
        ReportError(e.GetResult());
        return 1;
    }
}

int CPortUSB::Send(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamO& stream)
{
    ORBO_ASSERT_GUI_THREAD();
    try {
        if (!m_stream)
            throw XUSBException(kUSBWriteFailed, ENODEV);
        return m_stream->WriteAsync(stream.GetBuffer(), stream.GetPos() / 8,
                                    reinterpret_cast<intptr_t>(protocol));
    } catch (const XUSBException& e) {
        ReportError(e.GetResult());
        return -1;
    }
}

namespace {

// The manager's results and the port's codes, range by range. Ranges that
// pair one to one map by position; a shared range maps every member to the
// first of the other side (results 24 and 25 both become code 36, and
// codes 36 and 37 both read as result 24). Success is 0 on both sides; any
// other result becomes kUnknownCode, any other code reads as kUSBUndefined.
struct CodeRange {
    int firstResult, lastResult;
    int firstCode, lastCode;
    bool oneToOne;
};

constexpr CodeRange kCodeRanges[] = {
    {1, 23, 13, 35, true},
    {24, 25, 36, 37, false},
    {26, 32, 38, 44, true},
};
constexpr int kUnknownCode = 45;

}  // namespace

int CPortUSB::PortCodeOfResult(int result)
{
    if (result == 0)
        return 0;
    for (const CodeRange& range : kCodeRanges)
        if (result >= range.firstResult && result <= range.lastResult)
            return range.oneToOne ? range.firstCode + (result - range.firstResult) : range.firstCode;
    return kUnknownCode;
}

int CPortUSB::ResultOfPortCode(int code)
{
    for (const CodeRange& range : kCodeRanges)
        if (code >= range.firstCode && code <= range.lastCode)
            return range.oneToOne ? range.firstResult + (code - range.firstCode) : range.firstResult;
    return kUSBUndefined;
}

wxString CPortUSB::GetPortErrorText(const PortError& error) const
{
    return ResultText(USBResult(ResultOfPortCode(error.code), static_cast<uint32_t>(error.osError)));
}

bool CPortUSB::IsConnected() const
{
    return m_stream && m_stream->IsConnected();
}

bool CPortUSB::IsDeviceGone(const PortError& error)
{
    const int result = ResultOfPortCode(error.code);
    if (result == kUSBReadFailed || result == kUSBInterruptFailed)
        return true;
    // How every backend says that the device has left, whatever was asked
    // of it: no device behind the handle (ENODEV), no device at the path
    // any more (ENOENT), or a device interface that nobody serves now
    // (ECONNREFUSED). The Windows and libusb errors arrive as these.
    return error.osError == ENODEV || error.osError == ENOENT || error.osError == ECONNREFUSED;
}

std::string CPortUSB::GetDevicePath() const
{
    if (!m_stream || !m_factory || !m_factory->GetManager())
        return std::string();
    const CUSBDeviceInfo* info = m_stream->GetDeviceInfo();
    return info ? m_factory->GetManager()->GetDevicePath(info->slot) : std::string();
}

const CUSBDeviceInfo* CPortUSB::GetDeviceInfo() const
{
    if (m_stream)
        return m_stream->GetDeviceInfo();
    // Read only: one record for every port without a stream.
    static const CUSBDeviceInfo none = [] {
        CUSBDeviceInfo zeros(kNoSlot);
        zeros.kind = 0;
        zeros.productId = 0;
        return zeros;
    }();
    return &none;
}

void CPortUSB::Close()
{
    ORBO_ASSERT_GUI_THREAD();
    NotifyDisconnect();
    if (!m_stream)
        return;
    try {
        m_stream->Close();
    } catch (const XUSBException& e) {
        ReportError(e.GetResult());
    }
}

bool CPortUSB::Reselect()
{
    if (m_passive)
        return false;
    if (m_stream)
        m_factory->SetInUseByOther(m_stream->GetSlot());
    RecreateStream(*m_filter);
    if (IsConnected())
        TakeMaxMessageSize();
    return true;
}

void CPortUSB::RecreateStream(const DeviceFilter& filter)
{
    m_stream.reset();
    m_stream.reset(m_factory->CreateStream(filter, this, -1, m_passive));
}

// A frame is never built larger than the slot's I/O buffers carry, whatever
// the device claims to take.
void CPortUSB::TakeMaxMessageSize()
{
    if (const CUSBDeviceInfo* info = m_stream ? m_stream->GetDeviceInfo() : nullptr)
        m_maxMessageSize = std::min<std::uint32_t>(info->maxMessageSize, kIOBufferSize);
}

void CPortUSB::ReportError(const USBResult& result)
{
    const PortError error{PortCodeOfResult(result.code), static_cast<int>(result.error)};
    NotifyError(error);
    using Cause = CPortUSBEvent::Cause;
    const Cause cause = result.code == kUSBInUse ? Cause::HeldByOther
                        : IsDeviceGone(error)    ? Cause::DeviceGone
                                                 : Cause::Fault;
    PostPortEvent(EVT_PORT_ERROR, ResultText(result), cause);
}

void CPortUSB::PostPortEvent(wxEventType type, const wxString& text, CPortUSBEvent::Cause cause)
{
    CPortUSBEvent event(type, text);
    event.SetCause(cause);
    event.SetEventObject(this);
    PostEvent(event);
}

void CPortUSB::OnPassOn(CEvent& event)
{
    event.Skip();
}

// Whether an in-use notice is about the device this port follows: the one
// its stream last tried to open. A port that follows one instrument by its
// serial number takes no other; one that takes any instrument of its kind
// (the window's) also takes one held at its arrival while it waits, which
// could be its instrument.
bool CPortUSB::IsAboutOurDevice(uint8_t slot) const
{
    if (m_stream && slot != kNoSlot && slot == m_stream->GetTriedSlot())
        return true;
    if (!m_filter->serial.empty())
        return false;
    return slot == kNoSlot || !IsConnected();
}

void CPortUSB::OnDeviceInUse(CEvent& event)
{
    const uint8_t slot = event.GetSlot();
    if (!IsAboutOurDevice(slot)) {
        event.Skip();  // about another device
        return;
    }
    m_inUseSlot = slot;
    if (m_passive) {
        CPortUSBEventEx denied(EVT_PORT_ACCESS_DENIED, kAccessDenied, m_inUseSlot);
        denied.SetEventObject(this);
        PostEvent(denied);
        return;
    }
    if (m_stream)
        m_stream->SetEnabled(false);
    m_reconnectTimer.StartOnce(static_cast<int>(m_timings.retryDelay.count()));
}

void CPortUSB::OnStreamRead(CIOEvent& event)
{
    if (!event.GetResult().Ok()) {
        ReportError(event.GetResult());
        return;
    }
    // One transfer carries exactly one frame.
    Talq::CBitStreamI stream(event.GetData(), static_cast<uint32_t>(event.GetLength()) * 8);
    if (const int code = Receive(stream)) {
        const PortError error{code, 0};
        NotifyError(error);
        PostPortEvent(EVT_PORT_ERROR, GetErrorText(error));
    }
}

void CPortUSB::OnStreamWritten(CIOEvent& event)
{
    if (!event.GetResult().Ok()) {
        ReportError(event.GetResult());
        return;
    }
    // The tag is only compared until it is known to be a registered protocol.
    auto* protocol = reinterpret_cast<Talq::Port::CProtocolBase*>(event.GetTag());
    if (IsRegistered(protocol))
        protocol->OnSent(event.GetWriteId());
}

void CPortUSB::OnStreamInterrupt(CIOEvent& event)
{
    if (!event.GetResult().Ok())
        ReportError(event.GetResult());
}

void CPortUSB::OnStreamError(CResultEvent& event)
{
    ReportError(event.GetResult());
}

void CPortUSB::OnStreamConnected(CEvent&)
{
    m_reconnectTimer.Stop();
    TakeMaxMessageSize();
    NotifyConnect();
    const CUSBDeviceInfo* info = m_stream ? m_stream->GetDeviceInfo() : nullptr;
    PostPortEvent(EVT_PORT_CONNECTED, info ? info->productName : wxString());
}

void CPortUSB::OnStreamDisconnected(CEvent&)
{
    m_reconnectTimer.Stop();
    NotifyDisconnect();
    PostPortEvent(EVT_PORT_DISCONNECTED, wxString());
}

void CPortUSB::OnReconnectTimer(wxTimerEvent&)
{
    Reconnect();
}

void CPortUSB::Reconnect()
{
    if (m_passive || IsConnected())
        return;
    try {
        RecreateStream(*m_filter);
    } catch (const XUSBException&) {
        m_stream.reset();
    }
    if (IsConnected()) {
        TakeMaxMessageSize();
        return;
    }
    CPortUSBEventEx denied(EVT_PORT_ACCESS_DENIED, kAccessDenied, m_inUseSlot);
    denied.SetEventObject(this);
    PostEvent(denied);
}

}  // namespace Orbo::Port
