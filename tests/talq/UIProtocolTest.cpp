// The display driver on the tests' recording port, with real timers and
// the event loop: requests one at a time, the answers and their
// callbacks, the refusals, failures and the reply time-out.

#include <gtest/gtest.h>

#include "TestPort.h"
#include "orbo/protocol/ui/UIProtocol.h"
#include "support/EventLoop.h"

using namespace TalqTest;
using namespace std::chrono_literals;
using Orbo::Protocol::UI::CUIProtocol;
using Orbo::Protocol::UI::UIInfoEntry;

namespace {

// Records the driver's callbacks as short texts, so that a test can compare their order, their
// outcome and their number in one step. A count follows the info texts, as in "info 1" or "info
// failed 0".
struct Finish : Orbo::Protocol::UI::IUIFinish {
    void AfterUIBegin(bool failed) override { calls.push_back(failed ? "begin failed" : "begin"); }
    void AfterUIEnd(bool failed) override { calls.push_back(failed ? "end failed" : "end"); }
    void OnInfoReceived(bool failed, unsigned count, const UIInfoEntry* entries) override
    {
        calls.push_back((failed ? "info failed " : "info ") + std::to_string(count));
        // Copied here so that tests can look at the entries after the callback has returned.
        infoEntries.assign(entries, entries + count);
    }
    std::vector<std::string> calls;
    std::vector<UIInfoEntry> infoEntries;
};

// A frame with protocol id 6 and version 1, the pair the driver is expected to send and to accept.
Bytes Frame(std::uint32_t msgId, const Bytes& body)
{
    return MakeFrame(6, 1, msgId, body);
}

// Builds the answer to QueryInfo: four result bytes of which only the last is set, a count byte,
// then three bytes per entry. One entry {0, 2, 0} with result 0 gives the body 0 0 0 0 1 0 2 0.
// The count is a single byte, so more than 255 entries would wrap it.
Bytes InfoReply(std::uint8_t result, std::vector<UIInfoEntry> entries)
{
    Bytes body{0, 0, 0, result, std::uint8_t(entries.size())};
    for (const auto& e : entries)
        body.insert(body.end(), {std::uint8_t(e.kind), std::uint8_t(e.variant), std::uint8_t(e.param)});
    return Frame(5, body);
}

// Acknowledgements carry a four-byte result, high byte first; 0 means success, and the tests use 1
// for a failure. Id 1 answers Begin (id 0) and id 3 answers End (id 2).
const Bytes kAckBeginOk = Frame(1, {0, 0, 0, 0});
const Bytes kAckBeginFailed = Frame(1, {0, 0, 0, 1});
const Bytes kAckEndOk = Frame(3, {0, 0, 0, 0});
const Bytes kAckEndFailed = Frame(3, {0, 0, 0, 1});

// Holds a driver wired to the recording port and to the callback recorder. A test starts before
// any query unless it calls Ready.
class UIProtocolTest : public testing::Test {
protected:
    // Brings the driver to ready with the given info entries.
    void Ready(std::vector<UIInfoEntry> entries)
    {
        ASSERT_EQ(ui.QueryInfo(), CUIProtocol::kSent);
        ASSERT_EQ(port.Deliver(InfoReply(0, entries)), 0);
        ASSERT_EQ(ui.GetState(), CUIProtocol::UIReady);
        // Drops the traces of the query, so that tests see only what they cause themselves.
        // infoEntries is kept.
        port.sent.clear();
        finish.calls.clear();
    }
    std::uint32_t LastSentId() const { return port.sent.back()[15]; }

    // The order matters: ui takes pointers to port and finish and unregisters from the port when
    // destroyed, so it must be built last and destroyed first.
    CTestPort port;
    Finish finish;
    CUIProtocol ui{&port, &finish};
};

}  // namespace

// Walks through a whole session: query, begin, progress, text, end. Requests that await an answer
// keep the timer running until it comes, and each answer brings the state back to UIReady.
TEST_F(UIProtocolTest, UsualLife)
{
    EXPECT_TRUE(port.IsRegistered(&ui));
    EXPECT_EQ(ui.QueryInfo(), CUIProtocol::kSent);
    EXPECT_EQ(port.sent, (std::vector<Bytes>{Frame(4, {})}));
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIInfoPending);
    EXPECT_TRUE(ui.IsRunning());
    // A second query while the first is outstanding is refused, and nothing more is sent.
    EXPECT_EQ(ui.QueryInfo(), CUIProtocol::kNotReady);
    EXPECT_EQ(port.sent.size(), 1u);

    port.Deliver(InfoReply(0, {{0, 2, 0}}));
    EXPECT_FALSE(ui.IsRunning());
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIReady);
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"info 1"}));
    EXPECT_EQ(finish.infoEntries[0].variant, 2u);

    EXPECT_EQ(ui.Begin(), CUIProtocol::kSent);
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIBeginPending);
    EXPECT_EQ(port.sent.back(), Frame(0, {}));
    port.Deliver(kAckBeginOk);
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIReady);

    EXPECT_EQ(ui.SendProgress(45), CUIProtocol::kSent);
    // The second body byte is 1 because the only entry has variant 2; the last byte is the
    // percentage.
    EXPECT_EQ(port.sent.back(), Frame(7, {0, 1, 0, 45}));
    EXPECT_EQ(ui.SendText("Erasing..."), CUIProtocol::kSent);
    // Bytes 3 to 6 hold the text length, high byte first: 10 for "Erasing...". The characters
    // follow without a terminator.
    EXPECT_EQ(BodyOf(port.sent.back()),
              (Bytes{0, 0, 0, 0, 0, 0, 10, 'E', 'r', 'a', 's', 'i', 'n', 'g', '.', '.', '.'}));
    // A text of 40 characters is still sent, but cut to 32, and the length field says 32 too.
    EXPECT_EQ(ui.SendText(wxString('y', 40)), CUIProtocol::kSent);
    EXPECT_EQ(BodyOf(port.sent.back()), Cat({{0, 0, 0, 0, 0, 0, 32}, Bytes(32, 'y')}));
    EXPECT_FALSE(ui.IsRunning());  // neither is answered

    EXPECT_EQ(ui.End(), CUIProtocol::kSent);
    EXPECT_EQ(port.sent.back(), Frame(2, {}));
    EXPECT_TRUE(ui.IsRunning());
    port.Deliver(kAckEndOk);
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIReady);
    EXPECT_FALSE(ui.IsRunning());
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"info 1", "begin", "end"}));
}

// Variant 1 gives option 0 where variant 2 gave 1 in UsualLife. The second entry's variant 5 has
// no effect.
TEST_F(UIProtocolTest, ProgressOptionFollowsTheFirstEntrysVariant)
{
    Ready({{0, 1, 0}, {0, 5, 0}});
    ui.SendProgress(0x164);  // only the low byte goes out
    EXPECT_EQ(port.sent.back(), Frame(7, {0, 0, 0, 0x64}));
}

// An empty list still makes the driver ready. Progress and text need an entry and send nothing
// without one, while Begin and End work regardless.
TEST_F(UIProtocolTest, NoEntriesRefusesProgressAndText)
{
    Ready({});
    EXPECT_EQ(ui.SendProgress(10), CUIProtocol::kNoInfo);
    EXPECT_EQ(ui.SendText("x"), CUIProtocol::kNoInfo);
    EXPECT_TRUE(port.sent.empty());
    EXPECT_EQ(ui.Begin(), CUIProtocol::kSent);
    port.Deliver(kAckBeginOk);
    EXPECT_EQ(ui.End(), CUIProtocol::kSent);
}

// The reply holds ten whole entries, so it is accepted; the driver keeps the first eight and
// passes that number to the callback.
TEST_F(UIProtocolTest, InfoReplyKeepsEightEntries)
{
    ui.QueryInfo();
    port.Deliver(InfoReply(0, std::vector<UIInfoEntry>(10, UIInfoEntry{0, 0, 0})));
    EXPECT_EQ(ui.GetInfoCount(), 8u);
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"info 8"}));
}

// A failed info reply leaves the driver waiting for good.
TEST_F(UIProtocolTest, FailedInfoReplyRefusesEverythingAfter)
{
    ui.QueryInfo();
    // The reply does carry an entry, yet the callback gets a count of 0. As the timer is stopped
    // as well, no time-out comes to end the pending state.
    port.Deliver(InfoReply(1, {{0, 2, 0}}));
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"info failed 0"}));
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIInfoPending);
    EXPECT_FALSE(ui.IsRunning());
    EXPECT_EQ(ui.Begin(), CUIProtocol::kNotReady);
    EXPECT_EQ(ui.SendProgress(1), CUIProtocol::kNotReady);
}

// The two failures differ: after a failed begin the driver is ready and still sends progress,
// after a failed end it is in UIFailed and refuses further requests.
TEST_F(UIProtocolTest, FailedAcknowledgements)
{
    Ready({{0, 0, 0}});
    ui.Begin();
    port.Deliver(kAckBeginFailed);
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"begin failed"}));
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIReady);
    EXPECT_EQ(ui.SendProgress(5), CUIProtocol::kSent);

    ui.End();
    port.Deliver(kAckEndFailed);
    EXPECT_EQ(finish.calls, (std::vector<std::string>{"begin failed", "end failed"}));
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIFailed);
    EXPECT_EQ(ui.QueryInfo(), CUIProtocol::kNotReady);
    EXPECT_EQ(ui.SendText("x"), CUIProtocol::kNotReady);
}

// An answer in a state that does not expect it only stops the time-out.
TEST_F(UIProtocolTest, UnexpectedAnswerStopsTheTimeoutOnly)
{
    ui.QueryInfo();
    port.Deliver(kAckBeginOk);
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIInfoPending);
    EXPECT_FALSE(ui.IsRunning());
    EXPECT_TRUE(finish.calls.empty());
}

TEST_F(UIProtocolTest, PortErrorsFailAnOutstandingRequestOnly)
{
    Ready({{0, 0, 0}});
    // No request is outstanding here, so the error leaves the state alone.
    port.NotifyError({6, 0});
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIReady);
    ui.Begin();
    // A damaged frame reaches the driver as a port error.
    Bytes damaged = kAckBeginOk;
    // Byte 17 is the second body byte, behind the 16-byte header. Flipping a bit there without
    // renewing the check value makes Receive return 2, which Deliver passes on through
    // NotifyError.
    damaged[17] ^= 1;
    EXPECT_EQ(port.Deliver(damaged), 2);
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIFailed);
    EXPECT_TRUE(finish.calls.empty());
}

// The driver does not notice a disconnection; the outstanding request ends
// by the reply time-out (here restarted short, as 60 s would be too long
// for a test), in state 5 without a callback.
TEST_F(UIProtocolTest, OutstandingRequestEndsByTimeout)
{
    ui.QueryInfo();
    port.NotifyDisconnect();
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIInfoPending);
    ui.StartTimeout(20);
    EXPECT_TRUE(FennikTest::RunUntil([&] { return ui.GetState() == CUIProtocol::UIFailed; }));
    EXPECT_TRUE(finish.calls.empty());
    // A late reply changes nothing.
    port.Deliver(InfoReply(0, {{0, 0, 0}}));
    EXPECT_EQ(ui.GetState(), CUIProtocol::UIFailed);
    EXPECT_TRUE(finish.calls.empty());
}

// The driver lives on the heap so that it can be destroyed with a request outstanding while port
// and finish live on.
TEST(UIProtocol, UnregistersOnDestruction)
{
    CTestPort port;
    Finish finish;
    auto ui = std::make_unique<CUIProtocol>(&port, &finish);
    ui->QueryInfo();
    // Kept only as a key for IsRegistered; it must not be dereferenced once ui is reset.
    const CUIProtocol* raw = ui.get();
    ui.reset();
    EXPECT_FALSE(port.IsRegistered(raw));
    // A frame for a protocol that is no longer registered is no error to the port. The event loop
    // then runs briefly, so that a late callback would show up in finish.
    EXPECT_EQ(port.Deliver(InfoReply(0, {{0, 0, 0}})), 0);
    FennikTest::RunFor(20ms);
    EXPECT_TRUE(finish.calls.empty());
}
