// Ctrl messages: byte layouts, the decoding rules of CRpyProtocol and
// CRpyVersionSpec, the dispatcher's drops, and every message written and
// read back in both field modes.

#include <gtest/gtest.h>

#include "Recorder.h"
#include "TestPort.h"

using namespace TalqTest;
using namespace Talq::Protocol::Ctrl;

namespace {

Bytes Frame(std::uint32_t msgId, const Bytes& body)
{
    return MakeFrame(7, 0, msgId, body);
}

}  // namespace

TEST(Ctrl, RequestLayouts)
{
    CTestPort port;
    CCtrlRecorder ctrl(&port);

    CReqReboot reboot(&ctrl);
    reboot.target = 4;
    EXPECT_EQ(WriteFrame(reboot), (Bytes{0x00, 0x00, 0x00, 0x13, 0x00, 0x00, 0x00, 0x07, 0x00, 0x00,
                                         0x00, 0x00, 0x00, 0x00, 0x00, 0x04, 0x04, 0x1C, 0x02}));
    reboot.target = 0x84;  // masked to seven bits
    EXPECT_EQ(BodyOf(WriteFrame(reboot)), Bytes{0x04});

    CQryVersionSpec versionSpec(&ctrl);
    versionSpec.swType = 5;
    const Bytes specFrame = WriteFrame(versionSpec);
    EXPECT_EQ(specFrame[15], 6);
    EXPECT_EQ(BodyOf(specFrame), Bytes{0x05});

    CReqBoot boot(&ctrl);
    boot.address = 0xC0000000;
    EXPECT_EQ(BodyOf(WriteFrame(boot)), (Bytes{0xC0, 0x00, 0x00, 0x00}));

    CRpyProtocol none(&ctrl);
    EXPECT_EQ(BodyOf(WriteFrame(none)), Bytes{0x00});
    CRpyProtocol some(&ctrl);
    some.supported[2] = some.supported[6] = some.supported[7] = true;
    some.version[6] = 0x101;  // only the low byte goes out
    EXPECT_EQ(BodyOf(WriteFrame(some)), (Bytes{0x03, 0x02, 0x00, 0x06, 0x01, 0x07, 0x00}));
}

TEST(Ctrl, RpyProtocolDecoding)
{
    const struct {
        Bytes body;
        std::vector<std::pair<int, int>> expected;  // id, version
    } cases[] = {
        {{0x03, 0x02, 0x00, 0x06, 0x01, 0x07, 0x00}, {{2, 0}, {6, 1}, {7, 0}}},
        {{0x02, 0x14, 0x05, 0x02, 0x03}, {{2, 3}}},  // id 20 skipped
        {{0x02, 0x02, 0x01, 0x02, 0x04}, {{2, 4}}},  // the later pair wins
        {{0x00}, {}},
    };
    CTestPort port;
    CCtrlRecorder ctrl(&port);
    for (const auto& c : cases) {
        ctrl.handled.clear();
        ASSERT_EQ(port.Deliver(Frame(3, c.body)), 0);
        ASSERT_EQ(ctrl.handled.size(), 1u);
        for (std::uint32_t id = 0; id < 16; ++id) {
            bool want = false;
            for (auto [i, v] : c.expected) {
                if (std::uint32_t(i) == id) {
                    want = true;
                    EXPECT_EQ(ctrl.lastProtocol.GetProtocolVersion(id), v);
                }
            }
            EXPECT_EQ(ctrl.lastProtocol.IsSupported(id), want) << id;
        }
        EXPECT_FALSE(ctrl.lastProtocol.IsSupported(20));
    }
    // A count that claims more pairs than the frame holds: dropped.
    ctrl.handled.clear();
    EXPECT_EQ(port.Deliver(Frame(3, {0x03, 0x02, 0x00, 0x06, 0x01})), 0);
    EXPECT_TRUE(ctrl.handled.empty());
}

TEST(Ctrl, RpyVersionSpecAndRpyVersionDecoding)
{
    CTestPort port;
    CCtrlRecorder ctrl(&port);
    EXPECT_EQ(CRpyVersionSpec(&ctrl).result, 3);
    port.Deliver(Frame(7, {0x03, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(ctrl.lastVersionSpec.result, 3);
    port.Deliver(Frame(7, {0x00, 0x02, 0x00, 0x00, 0x2A}));
    EXPECT_EQ(ctrl.lastVersionSpec.result, 0);
    EXPECT_EQ(ctrl.lastVersionSpec.version, 512);
    EXPECT_EQ(ctrl.lastVersionSpec.build, 42);

    port.Deliver(Frame(1, {1, 2, 0x03, 0x04, 4, 6, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E}));
    const CRpyVersion& v = ctrl.lastVersion;
    EXPECT_EQ(v.swType, 4);
    EXPECT_EQ(v.byte1, 1);
    EXPECT_EQ(v.byte2, 2);
    EXPECT_EQ(v.word1, 0x0304);
    EXPECT_EQ(v.byte3, 6);
    EXPECT_EQ(v.word2, 0x0708);
    EXPECT_EQ(v.word3, 0x090A);
    EXPECT_EQ(v.dword1, 0x0B0C0D0Eu);
    EXPECT_EQ(ctrl.handled.size(), 3u);
}

TEST(Ctrl, FramesTheDispatcherDoesNotDecode)
{
    CTestPort port;
    CCtrlRecorder ctrl(&port);
    EXPECT_EQ(port.Deliver(Frame(10, {})), 0);
    EXPECT_EQ(port.Deliver(MakeFrame(7, 1, 0, {})), 0);
    // Fields cut short by the frame's end: no handler sees a half message.
    EXPECT_EQ(port.Deliver(Frame(7, {0x00, 0x02})), 0);
    EXPECT_EQ(port.Deliver(Frame(1, {1, 2, 3})), 0);
    EXPECT_TRUE(ctrl.handled.empty());
}

// Every Ctrl message, with fields set, written by one side and received by
// the other: the right handler runs, and the message it gets writes the
// very same frame again. In MIDI mode the one-byte members of CRpyVersion
// go out masked, and no byte of the body has its top bit set.
TEST(Ctrl, EveryMessageRoundTripsInBothModes)
{
    for (bool midi : {false, true}) {
        CTestPort port(midi);
        CCtrlRecorder ctrl(&port);
        CRpyVersion version(&ctrl);
        version.byte1 = 0x81;
        version.byte2 = 0x7F;
        version.word1 = 0xFFFF;
        version.swType = 4;
        version.byte3 = 0xC3;
        version.word2 = 0x1234;
        version.word3 = 0x8000;
        version.dword1 = 0xDEADBEEF;
        CRpyProtocol protocols(&ctrl);
        protocols.supported[2] = protocols.supported[15] = true;
        protocols.version[2] = 3;
        protocols.version[15] = 0x7F;
        CReqReboot reboot(&ctrl);
        reboot.target = 0x84;
        CReqBoot boot(&ctrl);
        boot.address = 0x8000F00D;
        CQryVersionSpec versionSpec(&ctrl);
        versionSpec.swType = 5;
        CRpyVersionSpec specReply(&ctrl);
        specReply.result = 0;
        specReply.version = 124;
        specReply.build = 0xFFFE;
        CReqSetSerial serial(&ctrl);
        serial.serial = 0xFFFFFFFF;
        CAckSetSerial serialAck(&ctrl);
        serialAck.result = 9;
        CQryVersion qryVersion(&ctrl);
        CQryProtocol qryProtocol(&ctrl);

        Talq::Port::CMsgBase* messages[] = {&qryVersion, &version, &qryProtocol, &protocols,
                                           &reboot,     &boot,    &versionSpec, &specReply,
                                           &serial,     &serialAck};
        for (std::uint32_t id = 0; id < 10; ++id) {
            const Bytes frame = WriteFrame(*messages[id]);
            ctrl.handled.clear();
            ASSERT_EQ(port.Deliver(frame), 0) << id;
            ASSERT_EQ(ctrl.handled.size(), 1u) << id;
            EXPECT_EQ(ctrl.handled[0].id, id);
            EXPECT_EQ(ctrl.handled[0].frame, frame) << "id " << id << " midi " << midi;
            if (midi) {
                for (std::uint8_t b : BodyOf(frame))
                    EXPECT_EQ(b & 0x80, 0) << "id " << id;
            }
        }
        EXPECT_EQ(ctrl.lastVersion.swType, 4);
        EXPECT_EQ(ctrl.lastVersion.dword1, 0xDEADBEEFu);
        EXPECT_EQ(ctrl.lastVersion.byte1, midi ? 0x01 : 0x81);
        EXPECT_EQ(ctrl.lastProtocol.GetProtocolVersion(15), 0x7F);
    }
}
