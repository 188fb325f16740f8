/*
 * Gives the tests a protocol that keeps what the port tells it as text lines, and helpers that
 * drive the port into states a test can rely on. The stalling helper steers by those lines,
 * comparing the count of a prefix before and after a send. Both helpers wait by running the event
 * loop, so posted events and timers are handled while they wait.
 */
#include "PortFixture.h"

#include <wx/timer.h>

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace UsbTest {

using namespace Orbo::Port;
using namespace Orbo::USB;

void RecordingProtocol::Decode(Talq::CBitStreamI& stream, const Talq::Port::MsgHeader& header)
{
    log.push_back("frame " + std::to_string(header.msgId));
    Bytes body;
    for (uint32_t i = 0; i < header.bodyLength; ++i)
        body.push_back(static_cast<uint8_t>(stream.Read8()));
    bodies.push_back(body);
}

// A failed assertion leaves just this function, so callers wrap the call in
// ASSERT_NO_FATAL_FAILURE to stop as well.
void PortTest::StallAWrite(VUsb::CVirtualDevice& device, RecordingProtocol& protocol)
{
    m_log.Hold();
    Bytes block(49152, 0x5A);
    Talq::CBitStreamO out(block.data(), static_cast<uint32_t>(block.size() * 8));
    out.SetPos(out.GetSize());
    const Bytes marker = Frame(protocol.GetProtocolId(), 0, 9);
    int sends = 0;
    for (; sends < 32; ++sends) {
        const size_t sent = protocol.Count("sent"), frames = protocol.Count("frame");
        ASSERT_GE(m_port->Send(&protocol, out), 0);
        ASSERT_TRUE(device.SendBulkIn(marker.data(), marker.size()));
        ASSERT_TRUE(RunUntil([&] { return protocol.Count("frame") > frames; }));
        if (protocol.Count("sent") == sent)
            break;
    }
    ASSERT_LT(sends, 32);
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
    // Searching back from position 0 matches at the start alone, so "connect" does not count
    // "disconnect".
    for (const std::string& entry : log)
        n += entry.rfind(prefix, 0) == 0;
    return n;
}

}  // namespace UsbTest
