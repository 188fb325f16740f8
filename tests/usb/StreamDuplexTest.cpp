// The factory's handler chain and the duplex streams, over the real manager
// and toolkit loop.

#include <memory>

#include "PortFixture.h"
#include "orbo/usb/StreamDuplex.h"

namespace UsbTest {
namespace {

using namespace Orbo::USB;

// Where a stream's events go (the port, in the program).
class StreamProbe : public wxEvtHandler {
public:
    StreamProbe()
    {
        for (auto type : {EVT_USB_STREAM_CONNECTED, EVT_USB_STREAM_DISCONNECTED})
            Bind(type, [this](CEvent& e) { Add(e); });
        Bind(EVT_USB_STREAM_ERROR, [this](CResultEvent& e) { Add(e); });
        for (auto type : {EVT_USB_STREAM_READ, EVT_USB_STREAM_WRITTEN, EVT_USB_STREAM_INTERRUPT})
            Bind(type, [this](CIOEvent& e) { Add(e); });
    }
    size_t Count(wxEventType type) const
    {
        size_t n = 0;
        for (const auto& e : events)
            n += e->GetEventType() == type;
        return n;
    }
    std::vector<std::unique_ptr<wxEvent>> events;

private:
    void Add(wxEvent& e) { events.emplace_back(e.Clone()); }
};

class StreamTest : public PortTest {
protected:
    void TearDownUsb() override
    {
        m_streams.clear();
        PortTest::TearDownUsb();
    }
    CStreamDuplex* Pending(const DeviceFilter& filter)
    {
        m_streams.emplace_back(new CStreamDuplex(m_factory.get(), filter, &m_probe, 5));
        return m_streams.back().get();
    }
    StreamProbe m_probe;
    std::vector<std::unique_ptr<CStreamDuplex>> m_streams;
};

TEST_F(StreamTest, APendingStreamTakesAMatchingArrivalAndOnlyThat)
{
    StartFactory();
    CStreamDuplex* stream = Pending(DeviceFilter(45, 0));
    EXPECT_EQ(stream->GetSlot(), kNoSlot);

    Identity other;
    other.productId = 46;
    AddDevice(1, "a-other", DeviceTable(other)).Plug();
    PlugFennik();
    // Each is identified on its own: either may be announced first.
    ASSERT_TRUE(RunUntil([&] {
        return m_probe.Count(EVT_USB_STREAM_CONNECTED) == 1 &&
               m_window.Count(EVT_USB_DEVICE_ARRIVED) == 1;
    }));
    EXPECT_TRUE(stream->IsConnected());
    EXPECT_EQ(stream->GetSlot(), 1);
    EXPECT_EQ(m_probe.events[0]->GetId(), 5);
    // The other model went on down the chain; the instrument did not.
    ASSERT_EQ(m_window.Count(EVT_USB_DEVICE_ARRIVED), 1u);
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_ARRIVED)->slot, 0);
}

// The factory's notices name their device; a stream that follows a serial
// number keeps a slot for it, and a device beyond the table is told as
// waiting until one frees.
TEST_F(StreamTest, AStreamThatFollowsASerialKeepsItsSlotAndOthersWait)
{
    m_slotCount = 1;
    StartFactory();
    DeviceFilter followed(45, 0);
    followed.serial = "F5-A";
    CStreamDuplex* stream = Pending(followed);

    Identity other;
    other.thirdString = "F5-B";
    auto& waiting = AddDevice(1, "b", DeviceTable(other));
    waiting.Plug();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_WAITING) == 1; }));
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_WAITING)->path, waiting.Path());
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_WAITING)->slot, kNoSlot);

    Identity id;
    id.thirdString = "F5-A";
    PlugFennik(id);
    ASSERT_TRUE(RunUntil([&] { return m_probe.Count(EVT_USB_STREAM_CONNECTED) == 1; }));
    EXPECT_EQ(stream->GetSlot(), 0);

    // Without its follower the instrument's slot is anyone's once it leaves.
    m_streams.clear();
    m_devices.back()->Unplug();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_ARRIVED) == 1; }));
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_ARRIVED)->path, waiting.Path());
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_ARRIVED)->slot, 0);
}

// A disabled stream (its port waits to retry a held device) keeps an
// arrival it could take to itself, and lets any other on down the chain: on
// a bench the next port's instrument may be coming back meanwhile.
TEST_F(StreamTest, ADisabledStreamConsumesOnlyArrivalsItCouldTake)
{
    StartFactory();
    CStreamDuplex* stream = Pending(DeviceFilter(45, 0));
    stream->SetEnabled(false);
    PlugFennik();
    Identity other;
    other.productId = 46;
    AddDevice(1, "b-other", DeviceTable(other)).Plug();
    // Both identified, and so announced: the arrivals have been posted.
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_ARRIVED) == 1; }));
    ASSERT_TRUE(RunUntil([&] {
        for (int slot : {0, 1})
            if (const CUSBDeviceInfo* info = m_factory->GetManager()->GetDeviceInfo(slot))
                if (info->productId == 45)
                    return true;
        return false;
    }));
    RunPending();  // the arrival, and whatever it sets going
    EXPECT_FALSE(stream->IsConnected());
    EXPECT_TRUE(m_probe.events.empty());
    ASSERT_EQ(m_window.Count(EVT_USB_DEVICE_ARRIVED), 1u);
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_ARRIVED)->path, m_devices.back()->Path());
}

// A notice waits at the factory, not at the handler that heads the chain
// when it is posted: that one's port may be deleted before the notice is
// handled, and the notice must still reach the rest of the chain.
TEST_F(StreamTest, ANoticeOutlivesTheHandlerThatHeadedTheChain)
{
    StartFactory();
    Identity other;
    other.productId = 46;
    auto& device = AddDevice(1, "b-other", DeviceTable(other));
    device.Plug();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_ARRIVED) == 1; }));
    const int slot = m_window.Last(EVT_USB_DEVICE_ARRIVED)->slot;

    Pending(DeviceFilter(45, 0));  // heads the chain
    m_factory->OnDeviceArrived(slot, device.Path());
    m_streams.clear();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_ARRIVED) == 2; }));
    EXPECT_EQ(m_window.Last(EVT_USB_DEVICE_ARRIVED)->path, device.Path());
}

TEST_F(StreamTest, EachReadEventOwnsItsCopyOfTheFrame)
{
    auto& device = PlugFennik();
    StartFactory();
    CStreamDuplex* stream = Pending(DeviceFilter(45, 0));
    ASSERT_TRUE(RunUntil([&] { return stream->IsConnected(); }));

    Bytes first(100), second(100);
    for (size_t i = 0; i < 100; ++i) {
        first[i] = static_cast<uint8_t>(i);
        second[i] = static_cast<uint8_t>(0xFF - i);
    }
    device.SendBulkIn(first.data(), first.size());
    ASSERT_TRUE(RunUntil([&] { return m_probe.Count(EVT_USB_STREAM_READ) == 1; }));
    device.SendBulkIn(second.data(), second.size());
    ASSERT_TRUE(RunUntil([&] { return m_probe.Count(EVT_USB_STREAM_READ) == 2; }));

    std::vector<const CIOEvent*> reads;
    for (const auto& e : m_probe.events)
        if (e->GetEventType() == EVT_USB_STREAM_READ)
            reads.push_back(static_cast<const CIOEvent*>(e.get()));
    ASSERT_EQ(reads[0]->GetLength(), 100);
    EXPECT_EQ(Bytes(reads[0]->GetData(), reads[0]->GetData() + 100), first);
    EXPECT_EQ(Bytes(reads[1]->GetData(), reads[1]->GetData() + 100), second);
    EXPECT_EQ(reads[0]->GetSource(), stream);
    EXPECT_EQ(reads[0]->GetResult(), USBResult(0, 0));
}

TEST_F(StreamTest, DisconnectIsPostedWithTheOldSlotAndTheStreamWaitsAgain)
{
    auto& device = PlugFennik();
    StartFactory();
    CStreamDuplex* stream = Pending(DeviceFilter(45, 0));
    ASSERT_TRUE(RunUntil([&] { return stream->IsConnected(); }));
    device.Unplug();
    ASSERT_TRUE(RunUntil([&] { return m_probe.Count(EVT_USB_STREAM_DISCONNECTED) == 1; }));
    EXPECT_EQ(static_cast<const CEvent&>(*m_probe.events.back()).GetSlot(), 0);
    EXPECT_EQ(stream->GetSlot(), kNoSlot);
    EXPECT_EQ(stream->GetDeviceInfo(), nullptr);

    device.Plug();
    ASSERT_TRUE(RunUntil([&] { return m_probe.Count(EVT_USB_STREAM_CONNECTED) == 2; }));
}

TEST_F(StreamTest, CreateStreamBindsTheFirstFreeMatchingSlotOrWaits)
{
    auto& first = PlugFennik(Identity(), "a");
    PlugFennik(Identity(), "b");
    StartFactory();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_ARRIVED) == 2; }));
    first.Unplug();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_USB_DEVICE_REMOVED) == 1; }));

    // The device in slot 1 is found while slot 0 is free.
    m_streams.emplace_back(m_factory->CreateStream(DeviceFilter(45, 0), &m_probe, 5, true));
    ASSERT_NE(m_streams.back(), nullptr);
    EXPECT_EQ(m_streams.back()->GetSlot(), 1);
    EXPECT_TRUE(m_streams.back()->IsConnected());

    // Open already: nothing else qualifies.
    EXPECT_EQ(m_factory->CreateStream(DeviceFilter(45, 0), &m_probe, 5, true), nullptr);
    CStreamDuplex* pending = m_factory->CreateStream(DeviceFilter({45, 46}, 0), &m_probe, 5, false);
    m_streams.emplace_back(pending);
    EXPECT_EQ(pending->GetSlot(), kNoSlot);
}

TEST(HandlerChainTest, PushedHandlersLeadAndRemovedOnesLeaveTheChain)
{
    Orbo::CEventHandlerEx owner(1);
    wxEvtHandler window, first, second, third;
    owner.SetTarget(&window);
    Orbo::CEventHandlerEx::PushHandler(&owner, &first);
    Orbo::CEventHandlerEx::PushHandler(&owner, &second);
    Orbo::CEventHandlerEx::PushHandler(&owner, &third);
    // owner → third → second → first → window
    EXPECT_EQ(owner.GetTarget(), &third);
    EXPECT_EQ(third.GetNextHandler(), &second);
    EXPECT_EQ(first.GetNextHandler(), &window);
    EXPECT_EQ(window.GetPreviousHandler(), &first);

    EXPECT_TRUE(Orbo::CEventHandlerEx::RemoveHandler(&owner, &second));
    EXPECT_EQ(third.GetNextHandler(), &first);
    EXPECT_EQ(first.GetPreviousHandler(), &third);
    EXPECT_EQ(second.GetNextHandler(), nullptr);
    EXPECT_EQ(second.GetPreviousHandler(), nullptr);
    EXPECT_FALSE(Orbo::CEventHandlerEx::RemoveHandler(&owner, &second));

    EXPECT_TRUE(Orbo::CEventHandlerEx::RemoveHandler(&owner, &third));
    EXPECT_EQ(owner.GetTarget(), &first);
    EXPECT_TRUE(Orbo::CEventHandlerEx::RemoveHandler(&owner, &first));
    EXPECT_EQ(owner.GetTarget(), &window);
}

TEST(HandlerChainTest, PostedEventsCarryTheHandlersIdAndOwnTheirBytes)
{
    Orbo::CEventHandlerEx handler(42);
    int seenId = 0;
    Bytes seen;
    handler.Bind(EVT_USB_STREAM_READ, [&](CIOEvent& e) {
        seenId = e.GetId();
        seen.assign(e.GetData(), e.GetData() + e.GetLength());
    });
    Bytes data = {1, 2, 3};
    {
        CIOEvent event(EVT_USB_STREAM_READ, 0);
        event.SetData(data.data(), 3);
        handler.PostEvent(event);  // no target: to itself
    }
    data.assign(3, 0);
    handler.ProcessPendingEvents();
    EXPECT_EQ(seenId, 42);
    EXPECT_EQ(seen, (Bytes{1, 2, 3}));
}

}  // namespace
}  // namespace UsbTest
