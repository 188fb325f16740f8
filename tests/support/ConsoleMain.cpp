// main() of the tests that need the toolkit but no window system: timers,
// event handlers, the pending-event queue and descriptor sources.

#include <cstdio>

#include <gtest/gtest.h>
#include <wx/init.h>

#include "support/EventLoop.h"
#include "support/Toolkit.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    wxInitializer toolkit;
    if (!toolkit.IsOk()) {
        fprintf(stderr, "cannot initialise the toolkit\n");
        return 1;
    }
    FennikTest::PrepareToolkitForTests();
    const int result = RUN_ALL_TESTS();
    FennikTest::ReleaseEventLoop();
    return result;
}
