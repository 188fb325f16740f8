#pragma once

// A device factory and a USB port on the test's own bus, a window stand-in
// that records what reaches the end of the handler chain, and a protocol
// that records what the port tells it.

#include <memory>

#include <wx/event.h>

#include "UsbTestBus.h"
#include "WindowProbe.h"
#include "orbo/port/PortUSB.h"
#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/USBMan.h"
#include "support/EventLoop.h"
#include "talq/port/PortBase.h"
#include "talq/port/ProtocolBase.h"

namespace UsbTest {

using namespace std::chrono_literals;
using FennikTest::RunFor;
using FennikTest::RunPending;
using FennikTest::RunUntil;
using Orbo::Port::CPortUSB;
using Orbo::USB::CFactory;
using Orbo::USB::DeviceFilter;

class RecordingProtocol : public Talq::Port::CProtocolBase {
public:
    explicit RecordingProtocol(Talq::Port::CPortBase* port, uint32_t id = 7)
        : CProtocolBase(port, 0), m_id(id)
    {
    }
    ~RecordingProtocol() override
    {
        if (m_port)
            m_port->UnregisterProtocol(this);
    }
    void OnSent(int writeId) override { log.push_back("sent " + std::to_string(writeId)); }
    void Decode(Talq::CBitStreamI& stream, const Talq::Port::MsgHeader& header) override;
    void OnConnect() override { log.push_back("connect"); }
    void OnDisconnect() override { log.push_back("disconnect"); }
    void OnError(const Talq::Port::PortError& e) override
    {
        log.push_back("error " + std::to_string(e.code) + " " + std::to_string(e.osError));
    }
    uint32_t GetProtocolId() const override { return m_id; }

    size_t Count(const std::string& prefix) const;
    std::vector<std::string> log;
    std::vector<Bytes> bodies;

private:
    uint32_t m_id;
};


class PortTest : public BusTest {
protected:
    void StartFactory()
    {
        m_factory = std::make_unique<CFactory>(&m_window, -1, m_bus, m_timings, m_slotCount);
    }
    void StartPort(const DeviceFilter& filter = DeviceFilter(45, 0), bool passive = false)
    {
        m_port = std::make_unique<CPortUSB>(m_factory.get(), filter, &m_window, passive,
                                            m_portTimings);
    }
    VUsb::CVirtualDevice& PlugFennik(const Identity& id = Identity(), const std::string& name = "fennik")
    {
        VUsb::CVirtualDevice& device = AddDevice(1, name, DeviceTable(id));
        m_log.Attach(device);
        device.Plug();
        return device;
    }
    bool WaitConnected() { return RunUntil([&] { return m_port->IsConnected() && m_window.Count(Orbo::Port::EVT_PORT_CONNECTED) > 0; }); }
    // How most tests begin: a Fennik 5 plugged in, the port connected to it.
    VUsb::CVirtualDevice& ConnectFennik()
    {
        VUsb::CVirtualDevice& device = PlugFennik();
        StartFactory();
        StartPort();
        EXPECT_TRUE(WaitConnected()) << "the port did not connect";
        return device;
    }

    // Sends large frames from protocol until one stays outstanding: the
    // device stops reading (m_log.Hold) and, after each send, sends a frame
    // of its own; a write that has ended is reported before that frame
    // arrives. The device reads again on m_log.Release.
    void StallAWrite(VUsb::CVirtualDevice& device, RecordingProtocol& protocol);

    // Runs the loop until a timer of the test's own, started now, has fired,
    // and then what the timers posted: every timer started before, with an
    // interval no longer than this one, has fired by then (timers fire in
    // the order they fall due).
    bool OutwaitTimers(std::chrono::milliseconds interval);

    void TearDownUsb() override
    {
        m_log.Release();
        m_port.reset();
        m_factory.reset();
    }

    // What the next StartFactory passes to the manager, and the next
    // StartPort to the port.
    Orbo::USB::UsbManTimings m_timings = QuickTimings();
    int m_slotCount = Orbo::USB::kSlotCount;
    Orbo::Port::PortUsbTimings m_portTimings = QuickPortTimings();
    WindowProbe m_window;
    BulkOutLog m_log;
    std::unique_ptr<CFactory> m_factory;
    std::unique_ptr<CPortUSB> m_port;
};

}  // namespace UsbTest
