// The frame: check value, header and trailer, Receive's checks and codes,
// the protocol table and its notices, and refusing frames that do not fit.

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "Recorder.h"
#include "TestPort.h"
#include "talq/port/Crc16.h"
#include "talq/streams/BitStreamO.h"

using namespace TalqTest;
using namespace Talq;
using namespace Talq::Port;

namespace {

const Bytes kQryVersion{0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x07, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x47, 0xD3};
const Bytes kQryProtocol{0x00, 0x00, 0x00, 0x12, 0x00, 0x00, 0x00, 0x07, 0x00,
                         0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x02, 0x67, 0x91};
const Bytes kReqReboot4{0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                        0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x1C, 0x02};
const Bytes kReqErase3{0x00, 0x00, 0x00, 0x1A, 0x00, 0x00, 0x00, 0x02, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00,
                       0x00, 0x00, 0x00, 0x00, 0x00, 0x03, 0x2D, 0xA4};

// A protocol that counts what reaches it, for ids no family owns.
class CCounter : public CProtocolBase {
public:
    explicit CCounter(std::uint32_t id) : CProtocolBase(nullptr, 0), m_id(id) {}
    void Decode(CBitStreamI&, const MsgHeader&) override { ++decoded; }
    void OnConnect() override { ++connects; }
    void OnDisconnect() override { ++disconnects; }
    void OnError(const PortError& e) override { errors.push_back(e.code); }
    std::uint32_t GetProtocolId() const override { return m_id; }

    int decoded = 0, connects = 0, disconnects = 0;
    std::vector<int> errors;

private:
    std::uint32_t m_id;
};

}  // namespace

TEST(Crc16, PublishedCheckValueAndTable)
{
    const char* check = "123456789";
    EXPECT_EQ(Crc16(reinterpret_cast<const std::uint8_t*>(check), 9), 0x29B1);
    EXPECT_EQ(kCrc16Table[0], 0x0000);
    EXPECT_EQ(kCrc16Table[1], 0x1021);
    EXPECT_EQ(kCrc16Table[255], 0x1EF0);
    static_assert(kCrc16Table[1] == 0x1021, "the table is built at compile time");
    constexpr std::uint8_t kCheck[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    static_assert(Crc16(kCheck, 9) == 0x29B1, "usable at compile time");
}

// Each run-time form against the bytewise one: every length up to 4 KB at
// every alignment, and continued from a CRC taken part-way.
TEST(Crc16, FastFormsMatchBytewiseAtEveryLengthAndOffset)
{
    using Form = std::uint16_t (*)(std::uint16_t, const std::uint8_t*, std::size_t);
    std::vector<std::pair<const char*, Form>> forms{{"sliced", Detail::Crc16UpdateSliced}};
    if (Detail::Crc16CanFold())
        forms.emplace_back("folded", Detail::Crc16UpdateFolded);

    constexpr std::size_t kMaxLength = 4096, kOffsets = 16;
    Bytes data(kMaxLength + kOffsets);
    std::uint32_t seed = 0x1234567;
    for (auto& b : data) {
        seed = seed * 1103515245u + 12345u;
        b = std::uint8_t(seed >> 16);
    }
    for (const auto& [name, form] : forms) {
        for (std::size_t offset = 0; offset < kOffsets; ++offset) {
            const std::uint8_t* p = data.data() + offset;
            // The bytewise CRC of the first n bytes, carried along n.
            std::uint16_t expected = kCrc16Init;
            for (std::size_t n = 0; n <= kMaxLength; ++n) {
                if (form(kCrc16Init, p, n) != expected)
                    FAIL() << name << ", length " << n << ", offset " << offset;
                const std::size_t split = n / 3 + offset;
                if (n % 7 == 0 && split <= n &&
                    form(form(kCrc16Init, p, split), p + split, n - split) != expected)
                    FAIL() << name << ", length " << n << " continued at " << split
                           << ", offset " << offset;
                if (n < kMaxLength)
                    expected = Crc16UpdateBytewise(expected, p + n, 1);
            }
        }
    }
}

TEST(Frame, KnownFramesAreDecodedByTheirDispatcher)
{
    CTestPort port;
    CCtrlRecorder ctrl(&port);
    CITRecorder it(&port, 0);
    const struct {
        const Bytes* frame;
        std::uint32_t id;
        bool isCtrl;
    } cases[] = {
        {&kQryVersion, 0, true},
        {&kQryProtocol, 2, true},
        {&kReqReboot4, 4, true},
        {&kReqErase3, 8, false},
    };
    for (const auto& c : cases) {
        ctrl.handled.clear();
        it.handled.clear();
        EXPECT_EQ(port.Deliver(*c.frame), 0);
        auto& handled = c.isCtrl ? ctrl.handled : it.handled;
        ASSERT_EQ(handled.size(), 1u);
        EXPECT_EQ(handled[0].id, c.id);
        EXPECT_EQ(handled[0].frame, *c.frame);
        EXPECT_TRUE((c.isCtrl ? it.handled : ctrl.handled).empty());
    }
}

// Every bit of bytes 4 to 17 matters to the check value; a frame cut short
// or grown no longer matches its length field. Every refusal reaches the
// registered protocols through OnError and nothing is dispatched.
TEST(Frame, DamagedFramesAreRefusedWithTheirCode)
{
    CTestPort port;
    CCtrlRecorder ctrl(&port);
    for (std::size_t byte = 4; byte < kQryVersion.size(); ++byte) {
        for (int bit = 0; bit < 8; ++bit) {
            Bytes damaged = kQryVersion;
            damaged[byte] ^= std::uint8_t(1 << bit);
            ASSERT_EQ(port.Deliver(damaged), kMessageCrcError) << byte << ":" << bit;
        }
    }
    Bytes cut(kReqReboot4.begin(), kReqReboot4.end() - 1);
    EXPECT_EQ(port.Deliver(cut), kBufferSizeError);
    Bytes grown = kQryVersion;
    grown.push_back(0);
    EXPECT_EQ(port.Deliver(grown), kBufferSizeError);
    EXPECT_TRUE(ctrl.handled.empty());
    EXPECT_EQ(ctrl.errors.size(), 14u * 8 + 2);
    EXPECT_EQ(ctrl.errors.back(), kBufferSizeError);
}

// Frames shorter than header and trailer are refused before a field is
// read, whatever their bytes say (ASan guards the exact-size buffer).
TEST(Frame, FramesShorterThanHeaderAndTrailerAreRefused)
{
    CTestPort port;
    CCtrlRecorder ctrl(&port);
    for (std::size_t n = 0; n < 18; ++n) {
        Bytes frame(kQryVersion.begin(), kQryVersion.begin() + n);
        if (n >= 4)
            frame[3] = std::uint8_t(n);  // a length field that claims to fit
        EXPECT_EQ(port.Deliver(frame), kBufferSizeError) << n;
    }
    EXPECT_TRUE(ctrl.handled.empty());
}

TEST(Frame, ProtocolIdsOutsideTheTable)
{
    CTestPort port;
    CCounter spy(0);
    port.RegisterProtocol(&spy);
    EXPECT_EQ(port.Deliver(MakeFrame(16, 0, 0, {})), kUnknownProtocol);
    EXPECT_EQ(port.Deliver(MakeFrame(0xFFFFFFFF, 0, 0, {})), kUnknownProtocol);
    EXPECT_EQ(spy.decoded, 0);
    EXPECT_EQ(spy.errors, (std::vector<int>{kUnknownProtocol, kUnknownProtocol}));
    // A well-formed frame for an id nobody registered has no effect.
    EXPECT_EQ(port.Deliver(MakeFrame(5, 0, 0, {1, 2, 3})), 0);
    EXPECT_EQ(spy.decoded, 0);
    EXPECT_EQ(port.Deliver(MakeFrame(0, 0, 0, {})), 0);
    EXPECT_EQ(spy.decoded, 1);
}

TEST(Port, RegistrationReplacesAndUnregisterEmptiesTheSlot)
{
    CTestPort port;
    CCounter first(9), second(9);
    port.RegisterProtocol(&first);
    port.RegisterProtocol(&second);
    EXPECT_FALSE(port.IsRegistered(&first));
    EXPECT_TRUE(port.IsRegistered(&second));
    port.Deliver(MakeFrame(9, 0, 0, {}));
    EXPECT_EQ(first.decoded, 0);
    EXPECT_EQ(second.decoded, 1);

    port.UnregisterProtocol(&first);  // empties the slot, though second held it
    EXPECT_FALSE(port.IsRegistered(&second));
    port.NotifyError({kPortFailure, 0});
    port.NotifyConnect();
    port.NotifyDisconnect();
    EXPECT_TRUE(second.errors.empty());
    EXPECT_EQ(second.connects + second.disconnects, 0);
    EXPECT_FALSE(port.IsRegistered(nullptr));
}

TEST(Port, NotifiesEverySlotInOrder)
{
    CTestPort port;
    CCounter a(1), b(14);
    port.RegisterProtocol(&a);
    port.RegisterProtocol(&b);
    port.NotifyConnect();
    port.NotifyDisconnect();
    port.NotifyError({42, 7});
    for (CCounter* c : {&a, &b}) {
        EXPECT_EQ(c->connects, 1);
        EXPECT_EQ(c->disconnects, 1);
        EXPECT_EQ(c->errors, (std::vector<int>{42}));
    }
}

TEST(Port, ErrorTexts)
{
    CTestPort port;
    const char* texts[] = {"Port failure",          "Message CRC error", "Buffer size error",
                           "Unknown protocol",      "Unregistered protocol",
                           "Send failed",           "Unknown message"};
    for (int code = 1; code <= 7; ++code)
        EXPECT_EQ(port.GetErrorText({code, 0}), texts[code - 1]);
    EXPECT_EQ(port.GetErrorText({8, 0}), "Test port error");
    CCtrlRecorder ctrl(&port);
    EXPECT_EQ(ctrl.GetErrorText({2, 0}), "Message CRC error");
}

// A message that does not fit the send buffer leaves no frame to send: the
// stream is failed, Write says 0, Send refuses and the port sees nothing.
TEST(Port, AFrameThatDoesNotFitIsNotSent)
{
    CTestPort port;
    CITRecorder it(&port, 0);
    const Bytes block(100, 0x5A);
    Talq::Protocol::IT::CReqXfrData msg(&it);
    msg.length = std::uint32_t(block.size());
    msg.data = block.data();
    for (std::uint32_t size : {0u, 10u, 16u, 18u, 100u, 18u + 4 + 99}) {
        Bytes buffer(size + 1, 0xEE);  // one guard byte beyond the stream
        CBitStreamO stream(buffer.data(), size * 8);
        EXPECT_EQ(msg.Write(stream), 0u) << size;
        EXPECT_TRUE(stream.Failed()) << size;
        EXPECT_LE(stream.GetPos(), size * 8);
        EXPECT_EQ(buffer[size], 0xEE) << size;
        EXPECT_EQ(it.Send(stream), kSendFailed);
    }
    EXPECT_TRUE(port.sent.empty());
    Bytes fits(18 + 4 + 100);
    CBitStreamO stream(fits.data(), std::uint32_t(fits.size() * 8));
    EXPECT_EQ(msg.Write(stream), fits.size());
    EXPECT_EQ(it.Send(stream), 0);
    EXPECT_EQ(port.sent.size(), 1u);
}

TEST(Port, MessagesWithoutAPortWriteNothing)
{
    Talq::Protocol::IT::CQryInfo msg(nullptr);
    Bytes buffer(64);
    CBitStreamO stream(buffer.data(), 64 * 8);
    EXPECT_EQ(msg.Write(stream), 0u);
}
