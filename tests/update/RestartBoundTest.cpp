// The restart bound on real toolkit timers: a bound longer than one arm of
// the timer is counted out to its deadline and told once; ended, it is quiet.

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "update/RestartBound.h"

using namespace std::chrono_literals;

namespace {

TEST(RestartBound, ABoundLongerThanOneArmIsToldOnceAtItsDeadline)
{
    int expiries = 0;
    std::chrono::steady_clock::time_point toldAt;
    CRestartBound bound([&] { ++expiries; toldAt = std::chrono::steady_clock::now(); }, 20ms);
    const auto armedAt = std::chrono::steady_clock::now();
    bound.Arm(150ms);
    EXPECT_TRUE(bound.IsArmed());
    ASSERT_TRUE(FennikTest::RunUntil([&] { return expiries > 0; }));
    FennikTest::RunFor(100ms);
    EXPECT_EQ(expiries, 1);
    EXPECT_FALSE(bound.IsArmed());
    EXPECT_GE(toldAt - armedAt, 150ms) << "told before its deadline, after the first arm";

    // Ended between arms: nothing more.
    bound.Arm(100ms);
    FennikTest::RunFor(50ms);
    bound.End();
    FennikTest::RunFor(150ms);
    EXPECT_EQ(expiries, 1);
    EXPECT_FALSE(bound.IsArmed());
}

}  // namespace
