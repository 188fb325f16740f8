// The descriptor owner: every way of letting go closes exactly the
// descriptor it held, once, and never one it still holds or gave away.
// The test runs on one thread, so a number seen closed is not reused
// before it is looked at.

#include <fcntl.h>
#include <unistd.h>

#include <utility>

#include <gtest/gtest.h>

#include "orbo/platform/UniqueFd.h"

namespace {

using Orbo::CUniqueFd;

bool IsOpen(int fd)
{
    return fcntl(fd, F_GETFD) != -1;
}

// Both ends of a new pipe, each with an owner.
struct Pipe {
    Pipe()
    {
        int ends[2];
        EXPECT_EQ(pipe2(ends, O_CLOEXEC), 0);
        readEnd.Reset(ends[0]);
        writeEnd.Reset(ends[1]);
    }
    CUniqueFd readEnd;
    CUniqueFd writeEnd;
};

TEST(UniqueFd, ClosesWhenItGoesUnlessReleased)
{
    int kept;
    int given;
    {
        Pipe p;
        kept = p.readEnd.Get();
        given = p.writeEnd.Release();
        EXPECT_FALSE(p.writeEnd.IsValid());
        EXPECT_EQ(p.writeEnd.Get(), -1);
    }
    EXPECT_FALSE(IsOpen(kept));
    EXPECT_TRUE(IsOpen(given));
    close(given);

    const CUniqueFd none(-5);  // a failed call's result: nothing to close
    EXPECT_FALSE(none.IsValid());
    EXPECT_EQ(none.Get(), -1);
}

TEST(UniqueFd, ResetClosesTheOldOneOnly)
{
    Pipe p;
    const int first = p.readEnd.Get();
    const int second = p.writeEnd.Release();

    p.readEnd.Reset(second);
    EXPECT_FALSE(IsOpen(first));
    EXPECT_EQ(p.readEnd.Get(), second);

    p.readEnd.Reset(second);  // the one it holds: kept open
    EXPECT_TRUE(IsOpen(second));

    p.readEnd.Reset();
    EXPECT_FALSE(IsOpen(second));
    EXPECT_FALSE(p.readEnd.IsValid());
}

TEST(UniqueFd, MovesHandOverWithoutClosing)
{
    Pipe p;
    const int readFd = p.readEnd.Get();
    const int writeFd = p.writeEnd.Get();

    CUniqueFd taken(std::move(p.readEnd));
    EXPECT_FALSE(p.readEnd.IsValid());
    EXPECT_EQ(taken.Get(), readFd);
    EXPECT_TRUE(IsOpen(readFd));

    // The target's own descriptor closes; the one moved in stays open.
    taken = std::move(p.writeEnd);
    EXPECT_FALSE(IsOpen(readFd));
    EXPECT_FALSE(p.writeEnd.IsValid());
    EXPECT_EQ(taken.Get(), writeFd);
    EXPECT_TRUE(IsOpen(writeFd));

    CUniqueFd& same = taken;
    taken = std::move(same);
    EXPECT_EQ(taken.Get(), writeFd);
    EXPECT_TRUE(IsOpen(writeFd));
}

}  // namespace
