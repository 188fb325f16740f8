// main() of the tests that show real windows. The toolkit is started once
// for the executable; without a display the tests fail rather than skip, so
// that a missing display can never pass for a green run.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>
#include <wx/app.h>
#include <wx/init.h>

#include "support/EventLoop.h"
#include "support/GuiApp.h"
#include "support/Toolkit.h"

namespace {

class GuiEnvironment : public testing::Environment {
public:
    void SetUp() override
    {
        static char name[] = "fennik-test";
        static char* argv[] = {name, nullptr};
        int argc = 1;
        wxApp::SetInstance(FennikTest::CreateTestApp());
        if (!wxEntryStart(argc, argv) || !wxTheApp->CallOnInit()) {
            std::fprintf(stderr, "cannot start the GUI toolkit (is DISPLAY set?)\n");
            std::abort();
        }
        FennikTest::PrepareToolkitForTests();
    }

    void TearDown() override
    {
        FennikTest::ReleaseEventLoop();
        wxTheApp->OnExit();
        wxEntryCleanup();
    }
};

}  // namespace

// A test executable that needs the program's own application base defines
// its own CreateTestApp.
__attribute__((weak)) wxApp* FennikTest::CreateTestApp()
{
    return new wxApp;
}

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    if (!std::getenv("DISPLAY")) {
        std::fprintf(stderr, "GUI tests need a display: run them under xvfb-run\n");
        return 1;
    }
    testing::AddGlobalTestEnvironment(new GuiEnvironment);
    return RUN_ALL_TESTS();
}
