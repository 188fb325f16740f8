#include "PortFixture.h"

#include <wx/timer.h>

#include "talq/streams/BitStreamI.h"

namespace UsbTest {

using namespace Orbo::Port;
using namespace Orbo::USB;

WindowProbe::WindowProbe()
{
    for (auto type : {EVT_PORT_CONNECTED, EVT_PORT_DISCONNECTED, EVT_PORT_ERROR})
        Bind(type, [this](CPortUSBEvent& e) { seen.push_back({e.GetEventType(), e.GetText(), -1}); });
    Bind(EVT_PORT_ACCESS_DENIED, [this](CPortUSBEventEx& e) {
        seen.push_back({e.GetEventType(), e.GetText(), e.GetSlot()});
    });
    for (auto type : {EVT_USB_DEVICE_ARRIVED, EVT_USB_DEVICE_REMOVED, EVT_USB_DEVICE_IN_USE,
                      EVT_USB_DEVICE_ERROR})
        Bind(type, [this](CEvent& e) {
            seen.push_back({e.GetEventType(), e.GetText(), static_cast<int>(e.GetSlot())});
        });
}

size_t WindowProbe::Count(wxEventType type) const
{
    size_t n = 0;
    for (const Seen& s : seen)
        n += s.type == type;
    return n;
}

const WindowProbe::Seen* WindowProbe::Last(wxEventType type) const
{
    for (auto it = seen.rbegin(); it != seen.rend(); ++it)
        if (it->type == type)
            return &*it;
    return nullptr;
}

void RecordingProtocol::Decode(Talq::CBitStreamI& stream, const Talq::Port::MsgHeader& header)
{
    log.push_back("frame " + std::to_string(header.msgId));
    Bytes body;
    for (uint32_t i = 0; i < header.bodyLength; ++i)
        body.push_back(static_cast<uint8_t>(stream.Read8()));
    bodies.push_back(body);
}

PortUsbTimings QuickPortTimings()
{
    PortUsbTimings timings;
    timings.retryDelay = 1ms;
    return timings;
}

bool PortTest::OutwaitTimers(std::chrono::milliseconds interval)
{
    wxEvtHandler owner;
    wxTimer marker(&owner);
    bool fired = false;
    owner.Bind(wxEVT_TIMER, [&](wxTimerEvent&) { fired = true; });
    marker.StartOnce(static_cast<int>(interval.count()));
    const bool done = RunUntil([&] { return fired; }, interval + 5s);
    RunPending();
    return done;
}

size_t RecordingProtocol::Count(const std::string& prefix) const
{
    size_t n = 0;
    for (const std::string& entry : log)
        n += entry.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace UsbTest
