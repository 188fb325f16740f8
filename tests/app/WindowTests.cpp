// The update window in a real toolkit window under Xvfb: its layout, the
// progress interface and the button's roles.

#include <gtest/gtest.h>
#include <wx/button.h>
#include <wx/gauge.h>
#include <wx/panel.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>
#include <wx/uiaction.h>
#include <wx/xrc/xmlres.h>

#include "WindowControls.h"
#include "app/ImageTransferFrame.h"
#include "support/EventLoop.h"
#include "support/TempFolder.h"
#include "support/ModalAnswer.h"
#include "support/Toolkit.h"

using namespace FennikTest;

namespace {

// GoogleTest builds a new fixture for each test, so m_bus exists before SetUp makes the window and
// outlives TearDown. The window's USB layer therefore finds an empty folder of its own, and no
// test sees a device plugged in elsewhere.
class WindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_frame = new CImageTransferFrame("Fennik 5 OS Update", wxDefaultPosition, wxDefaultSize);
        ASSERT_TRUE(ShowAndWait(*m_frame));
    }

    void TearDown() override
    {
        // Also right for tests that closed the window themselves: DestroyAndWait looks the pointer
        // up in the toolkit's list before it uses it.
        EXPECT_TRUE(DestroyAndWait(m_frame));
    }

    // Compares the pointer with the toolkit's list and never follows it, so it may be called after
    // the window has been deleted.
    bool IsGone() const { return !wxTopLevelWindows.Find(m_frame); }

    template <typename T>
    T* Control(const char* name) const
    {
        // A control that is missing and one of another class both come out as null; the failure
        // then names the control.
        T* control = dynamic_cast<T*>(m_frame->FindWindow(XRCID(name)));
        EXPECT_NE(control, nullptr) << name;
        return control;
    }

    wxButton* Button() const { return Control<wxButton>("ID_UPDATE_BUTTON"); }
    // Gives the label as it stands, with the line breaks the window may have put in; StatusText in
    // WindowControls.h turns those into spaces.
    wxString Status() const { return Control<wxStaticText>("ID_STATIC_TEXT")->GetLabel(); }
    wxString Version() const { return Control<wxStaticText>("ID_OS_STATIC_TEXT")->GetLabel(); }

    void ClickButton()
    {
        ClickUpdateButton(*m_frame);
        // The click travels through the X server and comes back as an event, so the loop has to
        // run before a test can see what the button did.
        RunFor(100ms);
    }

    PrivateBus m_bus;  // the window's USB layer watches a folder of the test's own
    CImageTransferFrame* m_frame = nullptr;
};

TEST_F(WindowTest, StartsWithBuildLabelAndDisabledUpdateButton)
{
    EXPECT_EQ(Control<wxStaticText>("ID_APP_BUILD_STATIC_TEXT")->GetLabel(), "b208");
    EXPECT_EQ(Button()->GetLabel(), "Update");
    EXPECT_FALSE(Button()->IsEnabled());
    // The carried version, as the engine formats it.
    EXPECT_EQ(Version(), "v1.24");
    // The bus folder is empty, so nothing is identified and the prompt stays, with the button off.
    EXPECT_EQ(Status(), "Please connect your Fennik 5 to the USB port.");
}

TEST_F(WindowTest, LayoutCarriesColoursAndLogo)
{
    EXPECT_EQ(Control<wxPanel>("ID_PANEL")->GetBackgroundColour(), wxColour("#b31515"));
    EXPECT_EQ(Control<wxStaticText>("ID_APP_BUILD_STATIC_TEXT")->GetForegroundColour(),
              wxColour("#630505"));
    EXPECT_EQ(Control<wxStaticBitmap>("ID_LOGO")->GetBitmap().GetSize(), wxSize(499, 130));
    // The window shows all of its content.
    const wxRect client(m_frame->GetClientSize());
    EXPECT_TRUE(client.Contains(Control<wxStaticText>("ID_APP_BUILD_STATIC_TEXT")->GetRect()));
    EXPECT_TRUE(m_frame->GetIcons().GetIconCount() >= 4);
}

TEST_F(WindowTest, ProgressFillsABarOfRange100)
{
    auto* bar = Control<wxGauge>("ID_PROGRESS_BAR");
    EXPECT_EQ(bar->GetRange(), 100);
    m_frame->SetProgress(37);
    EXPECT_EQ(bar->GetValue(), 37);
    m_frame->SetProgress(100);
    EXPECT_EQ(bar->GetValue(), 100);
}

TEST_F(WindowTest, TextsReplaceEachOther)
{
    m_frame->ShowMessage("Erasing flash...");
    EXPECT_EQ(Status(), "Erasing flash...");
    m_frame->SetStatus("ERROR: something");
    EXPECT_EQ(Status(), "ERROR: something");
    m_frame->SetVersionText("v1.24 (994)");
    EXPECT_EQ(Version(), "v1.24 (994)");

    // Identification through this call must leave both texts alone. The summary is a text found
    // nowhere else, so it would show up if it reached either line.
    InstrumentIdentity instrument;
    instrument.summary = "anything at all";
    m_frame->InstrumentIdentified(instrument);
    EXPECT_EQ(Status(), "ERROR: something");
    EXPECT_EQ(Version(), "v1.24 (994)");
}

TEST_F(WindowTest, PressingUpdateDisablesTheButton)
{
    ModalAnswer noDialog;
    // With no instrument on the bus the button stays off, and a disabled button takes no click, so
    // the test turns it on itself.
    m_frame->EnableUpdateButton(true);
    ClickButton();
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_EQ(Button()->GetLabel(), "Update");
    EXPECT_FALSE(IsGone());
}

TEST_F(WindowTest, DoneButtonClosesTheWindow)
{
    // SetDone changes the button's role as well as its label: the same click that starts an update
    // now closes the window.
    m_frame->SetDone();
    EXPECT_EQ(Button()->GetLabel(), "Done");
    EXPECT_TRUE(Button()->IsEnabled());

    ClickButton();
    EXPECT_TRUE(RunUntil([&] { return IsGone(); }));
}

TEST_F(WindowTest, DisablingAfterDoneOffersSend)
{
    m_frame->SetDone();
    // Turning the button off drops the "Done" role for good. Turning it on again brings back
    // neither "Done" nor "Update", and a click must start an update instead of closing.
    m_frame->EnableUpdateButton(false);
    EXPECT_EQ(Button()->GetLabel(), "Send");
    EXPECT_FALSE(Button()->IsEnabled());

    m_frame->EnableUpdateButton(true);
    EXPECT_EQ(Button()->GetLabel(), "Send");
    EXPECT_TRUE(Button()->IsEnabled());

    // "Send" starts an update; it no longer closes the window.
    ClickButton();
    EXPECT_FALSE(Button()->IsEnabled());
    EXPECT_FALSE(IsGone());
}

TEST_F(WindowTest, ClosingWhileIdleAsksNothing)
{
    ModalAnswer noDialog;
    // Close returns true when nothing vetoed it. The toolkit deletes the window later, from its
    // event loop, so the test has to wait for it to go.
    EXPECT_TRUE(m_frame->Close());
    EXPECT_TRUE(RunUntil([&] { return IsGone(); }));
    EXPECT_TRUE(noDialog.Shown().empty());
}

}  // namespace
