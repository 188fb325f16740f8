// UI messages: layouts, the limits of info entries and texts, entries or
// texts that claim more than their frame, the dispatcher's drops, and every
// message written and read back.

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Recorder.h"
#include "TestPort.h"

using namespace TalqTest;
using namespace Talq::Protocol::UI;

namespace {

// A frame with the protocol id and version that the UI dispatcher decodes.
Bytes Frame(std::uint32_t msgId, const Bytes& body)
{
    return MakeFrame(6, 1, msgId, body);
}

// The count byte and the number of entries are set apart, so that a body can claim more than it
// holds. Entry i is {i, i + 1, i + 2}, which makes entry 7 {7, 8, 9}.
Bytes InfoBody(std::uint8_t claimed, std::uint8_t present)
{
    Bytes body{0, 0, 0, 0, claimed};
    for (std::uint8_t i = 0; i < present; ++i)
        body.insert(body.end(), {i, std::uint8_t(i + 1), std::uint8_t(i + 2)});
    return body;
}

// Claimed length and present characters are independent here too. The characters run from A to Z
// and start over, so a text shows which part of it was kept.
Bytes TextBody(std::uint32_t claimed, std::size_t present)
{
    Bytes body{0, 0, 0, std::uint8_t(claimed >> 24), std::uint8_t(claimed >> 16),
               std::uint8_t(claimed >> 8), std::uint8_t(claimed)};
    for (std::size_t i = 0; i < present; ++i)
        body.push_back(std::uint8_t('A' + i % 26));
    return body;
}

}  // namespace

TEST(UI, InfoKeepsAtMostEightEntries)
{
    CTestPort port;
    CUIRecorder ui(&port);
    ASSERT_EQ(port.Deliver(Frame(5, InfoBody(10, 10))), 0);
    ASSERT_EQ(ui.handled.size(), 1u);
    EXPECT_EQ(ui.lastInfo.count, 8u);
    EXPECT_EQ(ui.lastInfo.entries[7].kind, 7u);
    EXPECT_EQ(ui.lastInfo.entries[7].param, 9u);

    // Writing sends the count as it stands and at most eight entries.
    CRpyInfo out(&ui);
    // The count goes out unchanged although only eight entries follow: 5 + 8 * 3 = 29 bytes with
    // 10 in the count byte. Entries start at byte 5, so byte 6 is the variant of the first.
    out.count = 10;
    out.entries[0] = {0, 2, 0};
    const Bytes body = BodyOf(WriteFrame(out));
    EXPECT_EQ(body.size(), 5u + 8 * 3);
    EXPECT_EQ(body[4], 10);
    EXPECT_EQ(body[6], 2);
}

TEST(UI, TextKeepsAtMost32Bytes)
{
    CTestPort port;
    CUIRecorder ui(&port);
    CReqText text(&ui);
    const std::string forty(40, 'x');
    text.SetText(forty.data(), forty.size());
    // TextBody(32, 0) supplies just the leading fields, with the length already cut from 40 to 32.
    EXPECT_EQ(BodyOf(WriteFrame(text)), Cat({TextBody(32, 0), Bytes(32, 'x')}));

    ASSERT_EQ(port.Deliver(Frame(6, TextBody(40, 40))), 0);
    ASSERT_EQ(ui.handled.size(), 1u);
    EXPECT_EQ(ui.lastText.length, 32u);
    // A strlen of 32 shows that a terminator follows the kept bytes.
    EXPECT_EQ(std::strlen(ui.lastText.GetText()), 32u);
    EXPECT_EQ(std::string(ui.lastText.GetText(), 3), "ABC");
}

// Entry lists and texts whose count or length claims more bytes than the
// frame holds are dropped, even where the reader would keep fewer.
TEST(UI, ClaimsBeyondTheFrameAreDropped)
{
    CTestPort port;
    CUIRecorder ui(&port);
    // Ten claimed entries need 30 bytes, and the 24 present are not enough even though they would
    // fill all eight kept entries; 40 claimed characters with 32 present is the same case. A
    // length of 0xFFFFFFFF would show a size sum that wraps. The last two bodies are shorter than
    // the four bytes their messages need.
    const Bytes frames[] = {
        Frame(5, InfoBody(10, 8)),       Frame(5, InfoBody(3, 2)),
        Frame(5, InfoBody(255, 0)),      Frame(6, TextBody(40, 32)),
        Frame(6, TextBody(5, 4)),        Frame(6, TextBody(0xFFFFFFFF, 32)),
        Frame(7, {0, 0, 0}),             Frame(1, {0, 0}),
    };
    // Deliver still returns 0: the frames themselves are intact, and only the dispatcher drops
    // them.
    for (const Bytes& f : frames)
        EXPECT_EQ(port.Deliver(f), 0);
    EXPECT_TRUE(ui.handled.empty());
}

TEST(UI, FramesTheDispatcherDoesNotDecode)
{
    CTestPort port;
    CUIRecorder ui(&port);
    // Version 0 and version 2 lie on either side of the accepted 1, and id 8 is the first past the
    // known ids 0 to 7.
    EXPECT_EQ(port.Deliver(MakeFrame(6, 0, 1, {0, 0, 0, 0})), 0);
    EXPECT_EQ(port.Deliver(MakeFrame(6, 2, 1, {0, 0, 0, 0})), 0);
    EXPECT_EQ(port.Deliver(Frame(8, {})), 0);
    EXPECT_TRUE(ui.handled.empty());
}

TEST(UI, EveryMessageRoundTrips)
{
    CTestPort port;
    CUIRecorder ui(&port);
    CReqBegin begin(&ui);
    CAckBegin ackBegin(&ui);
    // With all 32 bits set, a field that was narrowed on the way would not come back equal.
    ackBegin.result = 0xFFFFFFFF;
    CReqEnd end(&ui);
    CAckEnd ackEnd(&ui);
    ackEnd.result = 1;
    CQryInfo query(&ui);
    CRpyInfo info(&ui);
    info.count = 3;
    info.entries[2] = {0xFF, 0x80, 0x01};
    CReqText text(&ui);
    text.option2 = 0xFE;
    text.SetText("Erasing...", 10);
    CReqProgress progress(&ui);
    progress.option2 = 1;
    progress.percent = 100;

    // The order is part of the test: a message's index must be its id, since the loop compares the
    // two.
    Talq::Port::CMsgBase* messages[] = {&begin, &ackBegin, &end,  &ackEnd,
                                       &query, &info,     &text, &progress};
    for (std::uint32_t id = 0; id < 8; ++id) {
        const Bytes frame = WriteFrame(*messages[id]);
        // Cleared on each pass, so that a size of 1 proves this frame was handled exactly once.
        ui.handled.clear();
        ASSERT_EQ(port.Deliver(frame), 0);
        ASSERT_EQ(ui.handled.size(), 1u) << id;
        EXPECT_EQ(ui.handled[0].id, id);
        EXPECT_EQ(ui.handled[0].frame, frame) << id;
    }
    EXPECT_STREQ(ui.lastText.GetText(), "Erasing...");
    EXPECT_EQ(ui.lastInfo.entries[2].variant, 0x80u);
}
