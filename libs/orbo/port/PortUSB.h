#pragma once

// The message library's port on USB. It owns one duplex stream on the device
// that matches its filter and, on the GUI thread, feeds each received
// transfer to Receive as one frame, sends frames through the stream, tells
// the registered protocols of connection, disconnection and failures, posts
// the same to its window as port events, and retries once, after 500 ms
// (retryDelay), when another program holds the instrument.

#include <cstdint>
#include <memory>
#include <string>

#include <wx/timer.h>

#include "orbo/EventHandlerEx.h"
#include "orbo/port/PortUSBEvent.h"
#include "orbo/port/PortUSBTimings.h"
#include "talq/port/PortUSBBase.h"

namespace Orbo::USB {
class CEvent;
class CFactory;
class CIOEvent;
class CResultEvent;
class CStreamDuplex;
class CUSBDeviceInfo;
struct DeviceFilter;
struct USBResult;
}  // namespace Orbo::USB

namespace Orbo::Port {

class CPortUSB : public Orbo::CEventHandlerEx, public Talq::Port::CPortUSBBase {
public:
    // Joins the factory's handler chain ahead of window and takes (or waits
    // for) the first device that matches filter. A passive port never waits
    // and never reconnects. The program keeps the default time limits.
    CPortUSB(Orbo::USB::CFactory* factory, const Orbo::USB::DeviceFilter& filter,
             wxEvtHandler* window, bool passive, const PortUsbTimings& timings = PortUsbTimings());
    ~CPortUSB() override;

    // Registers; a protocol registered while connected hears OnConnect now.
    void RegisterProtocol(Talq::Port::CProtocolBase* protocol) override;
    // Synchronous send of the stream's frame: 0, or 1 after reporting.
    int Write(Talq::CBitStreamO& stream) override;
    // Asynchronous send tagged with the protocol: the write id, or -1 after
    // reporting.
    int Send(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamO& stream) override;
    // The connected device's largest frame, never more than a transfer.
    std::uint32_t GetMaxMessageSize() const override { return m_maxMessageSize; }
    wxString GetPortErrorText(const Talq::Port::PortError& error) const override;

    bool IsConnected() const;
    // The stream's record (null while it waits); without a stream a record
    // of zeros with slot 255.
    const Orbo::USB::CUSBDeviceInfo* GetDeviceInfo() const;
    // Where the connected device is, as the manager names it; empty while
    // the port waits.
    std::string GetDevicePath() const;
    // Tells the protocols of the disconnection and closes the device; the
    // port does not reconnect by itself.
    void Close();
    // Gives up the current device as held by another program and takes the
    // next that matches. False for a passive port.
    virtual bool Reselect();

    // The port code of a manager result, and back.
    static int PortCodeOfResult(int result);
    static int ResultOfPortCode(int code);
    // Whether an error comes from the device going away: a read that failed
    // as every disconnection fails it, or any transfer whose cause is a
    // vanished device (either backend reports that as ENODEV).
    static bool IsDeviceGone(const Talq::Port::PortError& error);

private:
    void RecreateStream(const Orbo::USB::DeviceFilter& filter);
    void TakeMaxMessageSize();
    void ReportError(const Orbo::USB::USBResult& result);
    void PostPortEvent(wxEventType type, const wxString& text,
                       CPortUSBEvent::Cause cause = CPortUSBEvent::Cause::Fault);
    bool IsAboutOurDevice(uint8_t slot) const;

    void OnPassOn(Orbo::USB::CEvent& event);
    void OnDeviceInUse(Orbo::USB::CEvent& event);
    void OnStreamRead(Orbo::USB::CIOEvent& event);
    void OnStreamWritten(Orbo::USB::CIOEvent& event);
    void OnStreamInterrupt(Orbo::USB::CIOEvent& event);
    void OnStreamError(Orbo::USB::CResultEvent& event);
    void OnStreamConnected(Orbo::USB::CEvent& event);
    void OnStreamDisconnected(Orbo::USB::CEvent& event);
    void OnReconnectTimer(wxTimerEvent& event);
    void Reconnect();

    const PortUsbTimings m_timings;
    Orbo::USB::CFactory* m_factory;
    std::unique_ptr<Orbo::USB::CStreamDuplex> m_stream;
    std::unique_ptr<Orbo::USB::DeviceFilter> m_filter;
    std::uint32_t m_maxMessageSize = 0;
    bool m_passive;
    wxTimer m_reconnectTimer;
    int m_inUseSlot = -1;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace Orbo::Port
