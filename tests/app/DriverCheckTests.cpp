// The window's USB driver check under Xvfb, with the system behind a test
// setup: which installed versions bring the question, what No and Yes do to
// a connected instrument, and the installer written into a private folder.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include <wx/button.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "WindowControls.h"
#include "app/ImageTransferFrame.h"
#include "orbo/platform/Resource.h"
#include "sim/instrument/VirtualInstrument.h"
#include "support/EventLoop.h"
#include "support/ModalAnswer.h"
#include "support/TempFolder.h"
#include "support/Toolkit.h"

using namespace FennikTest;

namespace {

constexpr const char* kQuestion =
    "It is recommended that you install the latest version of the Korvel USB Driver.\n\n"
    "Do you want to start the installation now?";

// What the check learns and does, recorded. Shared with the test, which
// keeps reading it after the window owns the setup.
struct SetupLog {
    wxString installed;
    bool realUsb = true;
    bool checked = false;
    std::vector<std::string> installerPaths;
    bool installerIntact = false;
    unsigned installerFolderMode = 0;
    wxString statusWhileInstalling;
    wxStaticText* status = nullptr;
    // Why no installer could start now; empty when one can.
    wxString cannotStart;
};

class TestDriverSetup : public IDriverSetup {
public:
    explicit TestDriverSetup(SetupLog& log) : m_log(log) {}
    wxString InstalledVersion() override
    {
        m_log.checked = true;
        return m_log.installed;
    }
    bool RealUsbInUse() override
    {
        m_log.checked = m_log.checked || !m_log.realUsb;
        return m_log.realUsb;
    }
    bool CanStartInstaller(wxString* why) override
    {
        *why = m_log.cannotStart;
        return m_log.cannotStart.empty();
    }
    bool RunInstaller(const std::string& path, wxString*) override
    {
        m_log.installerPaths.push_back(path);
        const auto carried = Orbo::Platform::FindResource("BIN", 105);
        std::ifstream in(path, std::ios::binary);
        const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
        m_log.installerIntact = carried && bytes.size() == carried->size() &&
                                std::equal(bytes.begin(), bytes.end(), carried->begin());
        struct stat folder {};
        stat(std::filesystem::path(path).parent_path().c_str(), &folder);
        m_log.installerFolderMode = folder.st_mode & 0777;
        if (m_log.status)
            m_log.statusWhileInstalling = m_log.status->GetLabel();
        return true;
    }

private:
    SetupLog& m_log;
};

class DriverCheckTest : public testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(DestroyAndWait(m_frame));
        for (const std::string& path : m_log.installerPaths)
            std::filesystem::remove_all(std::filesystem::path(path).parent_path());
    }

    // The window, with the test's setup in place before the 500 ms check.
    void OpenWindow()
    {
        m_frame = new CImageTransferFrame("Fennik 5 OS Update", wxDefaultPosition, wxDefaultSize);
        m_log.status = dynamic_cast<wxStaticText*>(m_frame->FindWindow(XRCID("ID_STATIC_TEXT")));
        m_frame->SetDriverSetup(std::make_unique<TestDriverSetup>(m_log));
        m_frame->Show();
    }

    bool WaitChecked() { return RunUntil([&] { return m_log.checked; }, 5s); }

    wxString Status() const { return StatusText(*m_frame); }
    wxButton* Button() const { return UpdateButton(*m_frame); }

    PrivateBus m_bus;
    SetupLog m_log;
    CImageTransferFrame* m_frame = nullptr;
};

TEST_F(DriverCheckTest, AsksOnlyWhenTheInstalledVersionIsOlder)
{
    const std::pair<const char*, bool> cases[] = {
        {"3.02_4", false}, {"3.02_3", true},  {"3.02", true}, {"3.01_9", true},
        {"", true},        {"3.02_10", false}, {"3.1", false}, {"4", false},
    };
    for (const auto& [installed, asked] : cases) {
        SCOPED_TRACE(installed);
        m_log = SetupLog{};
        m_log.installed = installed;
        ModalAnswer answer(wxID_NO);
        OpenWindow();
        ASSERT_TRUE(WaitChecked());
        ASSERT_EQ(answer.Shown().size(), asked ? 1u : 0u);
        if (asked) {
            EXPECT_EQ(answer.Shown()[0].message, kQuestion);
            EXPECT_EQ(answer.Shown()[0].caption, "Fennik 5 OS Update");
            EXPECT_TRUE(answer.Shown()[0].style & wxYES_NO);
            EXPECT_TRUE(answer.Shown()[0].style & wxICON_INFORMATION);
        }
        EXPECT_TRUE(m_log.installerPaths.empty());
        TearDown();
    }
}

TEST_F(DriverCheckTest, AsksNothingWithTheVirtualBusAlone)
{
    m_log.realUsb = false;
    ModalAnswer noDialog;
    OpenWindow();
    ASSERT_TRUE(WaitChecked());
    RunFor(100ms);
    EXPECT_TRUE(noDialog.Shown().empty());
}

class DriverCheckWithInstrumentTest : public DriverCheckTest {
protected:
    void SetUp() override { ASSERT_EQ(m_instrument.Plug(), 0); }

    bool WaitReady()
    {
        return RunUntil([&] { return Button()->IsEnabled() && Status().StartsWith("Your current OS"); },
                        30s);
    }

    Sim::CVirtualInstrument m_instrument{m_bus.Path()};
};

TEST_F(DriverCheckWithInstrumentTest, NoLeavesTheInstrumentConnected)
{
    m_log.installed = "3.01_9";
    ModalAnswer no(wxID_NO);
    OpenWindow();
    ASSERT_TRUE(WaitReady()) << Status();
    ASSERT_TRUE(RunUntil([&] { return !no.Shown().empty(); }, 5s));
    RunFor(200ms);
    EXPECT_EQ(Status(), "Your current OS is v1.20.");
    EXPECT_TRUE(Button()->IsEnabled());
    EXPECT_EQ(m_instrument.Record().plugs.size(), 1u);
    EXPECT_TRUE(m_log.installerPaths.empty());
}

TEST_F(DriverCheckWithInstrumentTest, YesInstallsAndFindsTheInstrumentAgain)
{
    m_log.installed = "";
    ModalAnswer yes(wxID_YES);
    OpenWindow();
    ASSERT_TRUE(WaitReady()) << Status();
    ASSERT_TRUE(RunUntil([&] { return !m_log.installerPaths.empty(); }, 5s));

    // The engine showed its disconnection text before the installer ran.
    EXPECT_EQ(m_log.statusWhileInstalling, "Fennik 5 disconnected.");
    const std::filesystem::path installer(m_log.installerPaths[0]);
    EXPECT_EQ(installer.filename(), "Korvel USB Driver v3.02_4 Setup.sh");
    EXPECT_TRUE(m_log.installerIntact);
    EXPECT_EQ(m_log.installerFolderMode, 0700u);
    EXPECT_NE(installer.parent_path(), std::filesystem::temp_directory_path());

    // A new USB layer and engine find the instrument again.
    ASSERT_TRUE(WaitReady()) << Status();
    EXPECT_EQ(yes.Shown().size(), 1u);
}

// Where nothing could be started (no elevation, or the installer could not
// be written), nothing was installed: the USB layer and the engine stay as
// they were, the instrument connected, and the error stays on the status
// line until something new happens.
TEST_F(DriverCheckWithInstrumentTest, AnInstallerThatCannotStartLeavesEverythingAsItWas)
{
    struct Case {
        const char* name;
        const char* cannotStart;
        bool unwritable;  // no private folder can be made for the installer
        const char* error;
    };
    const Case cases[] = {
        {"no pkexec", "pkexec was not found", false,
         "ERROR: Cannot start the Korvel USB Driver installer: pkexec was not found."},
        {"installer not written", "", true, "ERROR: Cannot install the Korvel USB Driver: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_log = SetupLog{};
        m_log.installed = "";
        m_log.cannotStart = c.cannotStart;
        const char* tmp = std::getenv("TMPDIR");
        const std::string oldTmp = tmp ? tmp : "";
        if (c.unwritable)
            setenv("TMPDIR", (m_bus.Path() + "/no-such-folder").c_str(), 1);
        ModalAnswer yes(wxID_YES);
        OpenWindow();
        ASSERT_TRUE(WaitReady()) << Status();
        CUpdateEngine* engine = m_frame->GetEngine();
        ASSERT_TRUE(RunUntil([&] { return !yes.Shown().empty(); }, 5s));
        const bool shown = RunUntil([&] { return Status().StartsWith(c.error); }, 5s);
        if (tmp)
            setenv("TMPDIR", oldTmp.c_str(), 1);
        else
            unsetenv("TMPDIR");
        ASSERT_TRUE(shown) << Status();
        const wxString error = Status();

        // Nothing comes to replace it: a USB layer built again would find
        // the instrument within this time and say so.
        EXPECT_FALSE(RunUntil([&] { return Status() != error; }, 3s)) << Status();
        EXPECT_EQ(m_frame->GetEngine(), engine);
        EXPECT_TRUE(Button()->IsEnabled());
        EXPECT_TRUE(m_log.installerPaths.empty());
        TearDown();
    }
}

}  // namespace
