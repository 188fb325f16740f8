// The whole update through the real window under Xvfb: the button pressed
// with the mouse, the virtual Fennik 5 on the window's bus, "Done" at the
// end; and the question when the window is closed during an update.

#include <gtest/gtest.h>

#include <optional>

#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "WindowControls.h"
#include "app/ImageTransferFrame.h"
#include "orbo/platform/Resource.h"
#include "sim/instrument/VirtualInstrument.h"
#include "support/EventLoop.h"
#include "support/ModalAnswer.h"
#include "support/TempFolder.h"
#include "update/UpdateEngine.h"

using namespace FennikTest;

namespace {

class UpdateWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(m_instrument.Plug(), 0);
        m_frame = new CImageTransferFrame("Fennik 5 OS Update", wxDefaultPosition, wxDefaultSize);
        ASSERT_TRUE(ShowAndWait(*m_frame));
    }

    void TearDown() override
    {
        EXPECT_TRUE(DestroyAndWait(m_frame));
    }

    bool IsGone() const { return !wxTopLevelWindows.Find(m_frame); }

    wxButton* Button() const { return UpdateButton(*m_frame); }
    wxString Status() const { return StatusText(*m_frame); }
    void ClickButton() { ClickUpdateButton(*m_frame); }

    bool WaitReady()
    {
        return RunUntil([&] { return Button()->IsEnabled(); }, 30s);
    }

    PrivateBus m_bus;  // the window's USB layer watches this folder
    Sim::CVirtualInstrument m_instrument{m_bus.Path()};
    CImageTransferFrame* m_frame = nullptr;
};

TEST_F(UpdateWindowTest, UpdatesTheInstrumentAndClosesWithDone)
{
    ModalAnswer noDialog;
    ASSERT_TRUE(WaitReady()) << Status();
    EXPECT_EQ(Status(), "Your current OS is v1.20.");
    EXPECT_EQ(Button()->GetLabel(), "Update");

    ClickButton();
    ASSERT_TRUE(RunUntil([&] { return m_instrument.Record().CountReceived("CReqXfrData") > 0; }, 60s))
        << Status();
    EXPECT_FALSE(Button()->IsEnabled());
    ASSERT_TRUE(RunUntil([&] { return Button()->GetLabel() == "Done"; }, 120s)) << Status();
    EXPECT_EQ(Status(), "Update completed successfully.");
    EXPECT_TRUE(Button()->IsEnabled());
    auto* bar = dynamic_cast<wxGauge*>(m_frame->FindWindow(XRCID("ID_PROGRESS_BAR")));
    EXPECT_EQ(bar->GetValue(), 100);

    // The instrument holds the carried container and runs it.
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    ASSERT_TRUE(container);
    const std::vector<std::uint8_t> flash = m_instrument.Flash();
    ASSERT_GE(flash.size(), container->size());
    EXPECT_TRUE(std::equal(container->begin(), container->end(), flash.begin()));
    EXPECT_EQ(m_instrument.CurrentMode(), Sim::Mode::OperatingSystem);

    ClickButton();
    EXPECT_TRUE(RunUntil([&] { return IsGone(); }));
    EXPECT_TRUE(noDialog.Shown().empty());
}

TEST_F(UpdateWindowTest, ClosingDuringAnUpdateAsksAndNoKeepsItRunning)
{
    ASSERT_TRUE(WaitReady()) << Status();
    ClickButton();
    ASSERT_TRUE(RunUntil([&] { return m_frame->GetEngine()->GetState() == CUpdateEngine::Transferring; },
                         60s));
    {
        ModalAnswer no(wxID_NO);
        m_frame->Close();
        ASSERT_EQ(no.Shown().size(), 1u);
        EXPECT_EQ(no.Shown()[0].message, "Update is in progress. Are you sure you want to quit?");
        EXPECT_EQ(no.Shown()[0].caption, "Tarsel Update Tool");
    }
    EXPECT_FALSE(IsGone());
    ModalAnswer noDialog;
    ASSERT_TRUE(RunUntil([&] { return Button()->GetLabel() == "Done"; }, 120s)) << Status();
    EXPECT_EQ(Status(), "Update completed successfully.");

    // Once done, closing asks nothing.
    EXPECT_TRUE(m_frame->Close());
    EXPECT_TRUE(RunUntil([&] { return IsGone(); }));
    EXPECT_TRUE(noDialog.Shown().empty());
}

// An instrument that leaves as the window's USB layer identifies it (its
// process dies, or its cable is pulled, as the last identification answer
// goes out): before any update the window goes on waiting for it and takes
// it when it is back; after the restart into update mode the update ends
// with the lost-contact text, the button off. No box either way, and never
// the port's own words.
class LeavingInstrumentWindowTest : public testing::Test {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(DestroyAndWait(m_frame));
    }

    void Open(Sim::CVirtualInstrument& instrument)
    {
        ASSERT_EQ(instrument.Plug(), 0);
        m_frame = new CImageTransferFrame("Fennik 5 OS Update", wxDefaultPosition, wxDefaultSize);
        ASSERT_TRUE(ShowAndWait(*m_frame));
    }

    PrivateBus m_bus;
    CImageTransferFrame* m_frame = nullptr;
};

TEST_F(LeavingInstrumentWindowTest, BeforeAnUpdateOrAfterTheRestartIntoUpdateMode)
{
    struct Case {
        const char* name;
        Sim::Mode mode;
        Sim::LeaveWay way;
        std::optional<int> backAfterMs;
    };
    const Case cases[] = {
        {"dies before any update", Sim::Mode::OperatingSystem, Sim::LeaveWay::Die, std::nullopt},
        {"pulled before any update", Sim::Mode::OperatingSystem, Sim::LeaveWay::Pull, std::nullopt},
        {"dies in update mode", Sim::Mode::UpdateMode, Sim::LeaveWay::Die, std::nullopt},
        {"pulled in update mode, back 1.5 s later", Sim::Mode::UpdateMode, Sim::LeaveWay::Pull, 1500},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Sim::InstrumentSettings settings;
        settings.leaveOn = Sim::LeaveOnControl{{Sim::ControlRef::Kind::Vendor, 6}, c.mode, c.way, c.backAfterMs};
        Sim::CVirtualInstrument instrument(m_bus.Path(), settings);
        ModalAnswer noDialog;
        Open(instrument);
        if (c.mode == Sim::Mode::OperatingSystem) {
            ASSERT_TRUE(RunUntil([&] { return !instrument.IsPlugged(); }, 30s));
            // Back on the bus, it is taken as if it had never left.
            ASSERT_EQ(instrument.Plug(), 0);
            ASSERT_TRUE(RunUntil([&] { return UpdateButton(*m_frame)->IsEnabled(); }, 30s))
                << StatusText(*m_frame);
            EXPECT_EQ(StatusText(*m_frame), "Your current OS is v1.20.");
        } else {
            ASSERT_TRUE(RunUntil([&] { return UpdateButton(*m_frame)->IsEnabled(); }, 30s))
                << StatusText(*m_frame);
            ClickUpdateButton(*m_frame);
            ASSERT_TRUE(RunUntil([&] { return m_frame->GetEngine()->GetState() == CUpdateEngine::Halted; },
                                 60s))
                << StatusText(*m_frame);
            EXPECT_EQ(StatusText(*m_frame), "ERROR: Lost contact with instrument");
            EXPECT_FALSE(UpdateButton(*m_frame)->IsEnabled());
        }
        EXPECT_TRUE(noDialog.Shown().empty());
        TearDown();  // the window goes before its instrument
    }
}

}  // namespace
