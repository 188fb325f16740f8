// Receiving allocates nothing per message: the virtual Fennik 5 in its
// update mode answers Ctrl and IT queries, its answers reach protocols
// through driver, manager, stream and port, and once the queues have their
// sizes no further answer costs an allocation, one at a time or many waiting
// at once. The instrument's own thread is left out of the count (it keeps a
// record of every message).

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <vector>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/evtloop.h>

#include "common/AllocationCount.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/StreamEventQueue.h"
#include "sim/instrument/VirtualInstrument.h"
#include "support/EventLoop.h"
#include "support/TempFolder.h"
#include "talq/port/Crc16.h"
#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamO.h"

namespace UsbTest {
namespace {

using namespace std::chrono_literals;

// Counts the frames of its protocol that reach it and sends bodiless
// queries.
class CountingProtocol : public Talq::Port::CProtocolBase {
public:
    CountingProtocol(Talq::Port::CPortBase* port, uint32_t id, uint32_t version)
        : CProtocolBase(port, version), m_id(id)
    {
    }
    void Decode(Talq::CBitStreamI&, const Talq::Port::MsgHeader& header) override
    {
        ++received;
        largest = std::max(largest, header.bodyLength + 18);
    }
    void OnError(const Talq::Port::PortError&) override { ++errors; }
    uint32_t GetProtocolId() const override { return m_id; }

    // The query msgId as a whole frame.
    bool Query(uint32_t msgId)
    {
        uint8_t frame[18] = {0, 0, 0, 18};
        auto put = [&](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                frame[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
        };
        put(4, m_id);
        put(8, m_version);
        put(12, msgId);
        const uint16_t crc = Talq::Port::Crc16(frame, 16);
        frame[16] = static_cast<uint8_t>(crc >> 8);
        frame[17] = static_cast<uint8_t>(crc);
        Talq::CBitStreamO stream(frame, sizeof frame * 8);
        stream.SetPos(sizeof frame * 8);
        return Send(stream) >= 0;
    }

    int received = 0;
    int errors = 0;
    uint32_t largest = 0;  // frame bytes

private:
    uint32_t m_id;
};

Sim::InstrumentSettings UpdateMode()
{
    Sim::InstrumentSettings settings;
    settings.startMode = Sim::Mode::UpdateMode;
    return settings;
}

class ReceiveAllocationTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Its record and log grow with every message: not the program's.
        m_instrument.SetLogHandler([](const std::string&) { Bench::LeaveAllocationCount(); });
        ASSERT_EQ(m_instrument.Plug(), 0);
        m_factory = std::make_unique<Orbo::USB::CFactory>(&m_window, -1, m_bus.Path());
        m_port = std::make_unique<Orbo::Port::CPortUSB>(
            m_factory.get(), Orbo::USB::DeviceFilter(45, 0), &m_window, false);
        m_ctrl = std::make_unique<CountingProtocol>(m_port.get(), 7, 0);
        m_it = std::make_unique<CountingProtocol>(m_port.get(), 2, 3);
        m_port->RegisterProtocol(m_ctrl.get());
        m_port->RegisterProtocol(m_it.get());
        ASSERT_TRUE(FennikTest::RunUntil([&] { return m_port->IsConnected(); }, 30s));
    }
    void TearDown() override
    {
        if (m_port && m_it) {
            m_port->UnregisterProtocol(m_ctrl.get());
            m_port->UnregisterProtocol(m_it.get());
        }
        m_port.reset();
        m_factory.reset();
    }

    // Sends `burst` queries at once (alternately the Ctrl version query, a
    // short answer, and the IT info query, one longer than a queue record),
    // waits for their answers; `rounds` times. A loop of its own: the
    // helpers' may allocate.
    bool Exchange(int rounds, int burst)
    {
        wxEventLoopBase* loop = wxEventLoopBase::GetActive();
        for (int r = 0; r < rounds; ++r) {
            const int expected = Received() + burst;
            for (int i = 0; i < burst; ++i)
                if (!(i % 2 == 0 ? m_ctrl->Query(0) : m_it->Query(0)))
                    return false;
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (Received() < expected) {
                if (Errors() || std::chrono::steady_clock::now() > deadline)
                    return false;
                loop->DispatchTimeout(10);
                wxAppConsole::GetInstance()->ProcessPendingEvents();
            }
        }
        return Errors() == 0;
    }
    int Received() const { return m_ctrl->received + m_it->received; }
    int Errors() const { return m_ctrl->errors + m_it->errors; }

    FennikTest::TempFolder m_bus{"fennik-bus"};
    Sim::CVirtualInstrument m_instrument{m_bus.Path(), UpdateMode()};
    wxEvtHandler m_window;
    std::unique_ptr<Orbo::USB::CFactory> m_factory;
    std::unique_ptr<Orbo::Port::CPortUSB> m_port;
    std::unique_ptr<CountingProtocol> m_ctrl;
    std::unique_ptr<CountingProtocol> m_it;
};

TEST_F(ReceiveAllocationTest, NoAllocationPerAnswer)
{
    struct Case {
        const char* what;
        int burst;
    };
    for (const Case& c : {Case{"one at a time", 1}, Case{"many waiting at once", 24}}) {
        SCOPED_TRACE(c.what);
        // The first rounds bring every ring and queue on the way to its size.
        ASSERT_TRUE(Exchange(8, c.burst));
        const size_t before = Bench::AllocationsSoFar();
        const int answers = Received();
        ASSERT_TRUE(Exchange(400 / c.burst, c.burst));
        EXPECT_EQ(Received() - answers, 400 / c.burst * c.burst);
        EXPECT_EQ(Bench::AllocationsSoFar() - before, 0u);
    }
    // The IT answer does not fit in a queue record: the receive buffers
    // carried it.
    EXPECT_LE(m_ctrl->largest, static_cast<uint32_t>(Orbo::USB::StreamRecord::kInlineBytes));
    EXPECT_GT(m_it->largest, static_cast<uint32_t>(Orbo::USB::StreamRecord::kInlineBytes));
}

}  // namespace
}  // namespace UsbTest
