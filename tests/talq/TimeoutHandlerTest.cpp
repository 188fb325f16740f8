// The reply timer on real toolkit timers and the event loop: one-shot,
// restartable, stoppable, and quiet when stopped while idle.

#include <gtest/gtest.h>

#include <wx/stopwatch.h>

#include "orbo/port/TimeoutHandler.h"
#include "support/EventLoop.h"

using namespace std::chrono_literals;

namespace {

class CCountingTimeout : public Orbo::Port::CTimeoutHandler {
public:
    int expiries = 0;
    long lastExpiryMs = -1;  // on watch
    wxStopWatch watch;

protected:
    void OnTimeout() override
    {
        ++expiries;
        lastExpiryMs = watch.Time();
    }
};

class TimeoutHandler : public testing::Test {
protected:
};

}  // namespace

TEST_F(TimeoutHandler, FiresOnceAfterStart)
{
    CCountingTimeout t;
    EXPECT_TRUE(t.StartTimeout(30));
    EXPECT_TRUE(t.IsRunning());
    EXPECT_TRUE(FennikTest::RunUntil([&] { return t.expiries > 0; }));
    FennikTest::RunFor(150ms);
    EXPECT_EQ(t.expiries, 1);
    EXPECT_FALSE(t.IsRunning());
    EXPECT_GE(t.lastExpiryMs, 29);
}

// A second start while counting restarts the count: one expiry, a full
// interval after the second start.
TEST_F(TimeoutHandler, RestartCountsFromTheSecondStart)
{
    CCountingTimeout t;
    t.StartTimeout(200);
    FennikTest::RunFor(120ms);
    EXPECT_EQ(t.expiries, 0);
    const long restartedAt = t.watch.Time();
    t.StartTimeout(200);
    EXPECT_TRUE(FennikTest::RunUntil([&] { return t.expiries > 0; }));
    FennikTest::RunFor(250ms);
    EXPECT_EQ(t.expiries, 1);
    EXPECT_GE(t.lastExpiryMs - restartedAt, 190);
}

TEST_F(TimeoutHandler, StopBeforeExpiryAndStopWhenIdle)
{
    CCountingTimeout t;
    t.StopTimeout();  // idle: nothing happens
    EXPECT_FALSE(t.IsRunning());
    t.StartTimeout(40);
    FennikTest::RunFor(10ms);
    t.StopTimeout();
    EXPECT_FALSE(t.IsRunning());
    FennikTest::RunFor(150ms);
    EXPECT_EQ(t.expiries, 0);
    // Usable again after a stop.
    t.StartTimeout(20);
    EXPECT_TRUE(FennikTest::RunUntil([&] { return t.expiries == 1; }));
}
