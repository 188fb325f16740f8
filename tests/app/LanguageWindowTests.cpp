// The window in other languages under Xvfb, against the virtual Fennik 5.
// In the pseudo-language of the tests (every marked text bracketed and
// accented) a whole update shows no English: a text that was never marked
// stands out. In the real languages every label fits its control and the
// window.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <set>

#include <wx/button.h>
#include <wx/regex.h>
#include <wx/stattext.h>
#include <wx/translation.h>
#include <wx/xrc/xmlres.h>

#include "WindowControls.h"
#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "orbo/platform/Translations.h"
#include "sim/instrument/VirtualInstrument.h"
#include "support/EventLoop.h"
#include "support/ModalAnswer.h"
#include "support/TempFolder.h"
#include "update/Product.h"
#include "update/ShownText.h"
#include "update/UpdateEngine.h"

using namespace FennikTest;

namespace {

// The program's texts in the given language, found in this tree's catalogues
// as the program finds them; the set-up fails unless the language's
// catalogue answers.
void UseLanguage(const char* language)
{
    static const bool added = [] {
        Orbo::Platform::AddCatalogueFolder(FENNIK_LOCALE_DIR);
        return true;
    }();
    (void)added;
    setenv("FENNIK_LANG", language, 1);
    Orbo::Platform::SetUpTranslations();
    ASSERT_NE(wxGetTranslation("Update"), "Update") << "no catalogue for " << language << " in "
                                                     << FENNIK_LOCALE_DIR;
}

wxString Title()
{
    return wxString::Format(wxGetTranslation(kTitleFormat), kProductName);
}

// The labels and buttons that the window shows, its children's children too.
void CollectShown(wxWindow& window, std::vector<wxWindow*>& shown)
{
    for (wxWindow* child : window.GetChildren()) {
        if (!child->IsShown())
            continue;
        if (dynamic_cast<wxStaticText*>(child) || dynamic_cast<wxButton*>(child))
            shown.push_back(child);
        CollectShown(*child, shown);
    }
}

// What of a text is not pseudo-language; empty when all of it is. The
// values that no language changes (the product's name, v1.24, b208) are
// left out; then an ASCII letter anywhere is English (the pseudo-language
// accents every letter, so one inside brackets came in as an argument), and
// any letter outside the brackets is a text that was never marked.
wxString Unmarked(const wxString& shown)
{
    static const wxRegEx bracketed(R"(\[[^][]*\])", wxRE_ADVANCED);
    static const wxRegEx values(R"(\m(v\d+(\.\d+)*|b\d+)\M)", wxRE_ADVANCED);
    wxString text = shown;
    text.Replace(kProductName, " ");
    values.Replace(&text, " ");
    for (const wxUniChar c : text) {
        if (c.IsAscii() && std::isalpha(static_cast<unsigned char>(c.GetValue())))
            return shown;
    }
    // Innermost first: a message's argument may be a message.
    while (bracketed.Replace(&text, " ") > 0) {
    }
    for (const wxUniChar c : text) {
        if (!c.IsAscii())
            return shown;
    }
    return {};
}

// The instrument's operating system before the update: an odd version is
// shown with its build.
Sim::InstrumentSettings WithOsVersion(std::uint16_t version)
{
    Sim::InstrumentSettings settings;
    settings.flashOsVersion = version;
    return settings;
}

class PseudoLanguageWindowTest : public testing::TestWithParam<std::uint16_t> {
protected:
    void SetUp() override
    {
        UseLanguage(FENNIK_PSEUDO_LANGUAGE);
        ASSERT_EQ(m_instrument.Plug(), 0);
        m_frame = new CImageTransferFrame(Title(), wxDefaultPosition, wxDefaultSize);
        ASSERT_TRUE(ShowAndWait(*m_frame));
    }

    void TearDown() override
    {
        EXPECT_TRUE(DestroyAndWait(m_frame));
        unsetenv("FENNIK_LANG");
    }

    // Every text that the window shows now: its title, labels and buttons.
    void Look()
    {
        m_seen.insert(m_frame->GetTitle());
        std::vector<wxWindow*> shown;
        CollectShown(*m_frame, shown);
        for (wxWindow* control : shown)
            m_seen.insert(control->GetLabel());
    }

    // Runs the window until done(), looking at it all the while.
    bool Watch(const std::function<bool()>& done, std::chrono::milliseconds limit)
    {
        return RunUntil([&] { Look(); return done(); }, limit);
    }

    PrivateBus m_bus;
    Sim::CVirtualInstrument m_instrument{m_bus.Path(), WithOsVersion(GetParam())};
    CImageTransferFrame* m_frame = nullptr;
    std::set<wxString> m_seen;
};

TEST_P(PseudoLanguageWindowTest, AWholeUpdateShowsNoEnglish)
{
    Look();
    ASSERT_TRUE(Watch([&] { return UpdateButton(*m_frame)->IsEnabled(); }, 30s)) << StatusText(*m_frame);
    ClickUpdateButton(*m_frame);
    ASSERT_TRUE(Watch([&] { return m_frame->GetEngine()->GetState() == CUpdateEngine::Transferring; }, 60s))
        << StatusText(*m_frame);
    {
        ModalAnswer no(wxID_NO);
        m_frame->Close();
        ASSERT_EQ(no.Shown().size(), 1u);
        m_seen.insert(no.Shown()[0].caption);
        m_seen.insert(no.Shown()[0].message);
    }
    ModalAnswer noDialog;
    ASSERT_TRUE(Watch([&] { return UpdateButton(*m_frame)->GetLabel() == wxGetTranslation("Done"); }, 120s))
        << StatusText(*m_frame);
    Look();

    // The update went through every step, in pseudo text.
    EXPECT_EQ(StatusText(*m_frame), wxGetTranslation("Update completed successfully."));
    EXPECT_GE(m_seen.size(), 8u);
    for (const wxString& text : m_seen) {
        SCOPED_TRACE(text.utf8_string());
        EXPECT_EQ(Unmarked(text).utf8_string(), "");
    }
}

INSTANTIATE_TEST_SUITE_P(OsVersions, PseudoLanguageWindowTest, testing::Values(120, 121),
                         [](const testing::TestParamInfo<std::uint16_t>& info) {
                             return "v" + std::to_string(info.param);
                         });

// Where a control's text does not fit: wider or higher than the control
// (the size the toolkit needs to draw all of its lines), or
// the control reaching out of its parent's client area. Empty when it fits.
std::string Overflow(wxWindow& control)
{
    // Measured afresh: a label of a fixed size keeps the best size of its
    // first text.
    control.InvalidateBestSize();
    const wxSize need = control.GetBestSize();
    const wxSize size = control.GetSize();
    const wxRect rect = control.GetRect();
    const wxRect parent(control.GetParent()->GetClientSize());
    std::string problem;
    if (need.x > size.x || need.y > size.y)
        problem += wxString::Format("needs %dx%d, has %dx%d; ", need.x, need.y, size.x, size.y).utf8_string();
    if (!parent.Contains(rect))
        problem += wxString::Format("at %d,%d %dx%d in a parent of %dx%d", rect.x, rect.y, rect.width,
                                    rect.height, parent.width, parent.height)
                       .utf8_string();
    return problem;
}

class LanguageFitTest : public testing::TestWithParam<const char*> {
protected:
    void TearDown() override
    {
        EXPECT_TRUE(DestroyAndWait(m_frame));
        unsetenv("FENNIK_LANG");
    }

    // Every label and button of the window within its control and the
    // window's client area.
    void ExpectFits(const std::string& what)
    {
        RunPending();
        std::vector<wxWindow*> shown;
        CollectShown(*m_frame, shown);
        ASSERT_GE(shown.size(), 4u);
        for (wxWindow* control : shown) {
            EXPECT_EQ(Overflow(*control), "") << what << ": " << control->GetLabel().utf8_string();
            const wxRect inWindow(m_frame->ScreenToClient(control->GetScreenPosition()), control->GetSize());
            EXPECT_TRUE(wxRect(m_frame->GetClientSize()).Contains(inWindow))
                << what << ": " << control->GetLabel().utf8_string() << " outside the window";
        }
    }

    PrivateBus m_bus;
    CImageTransferFrame* m_frame = nullptr;
};

// Whether fontconfig has a font for the language's script: without one,
// Japanese and Chinese widths would be measured on boxes.
bool HasFontFor(const std::string& language)
{
    const std::string command = "fc-list :lang=" + language.substr(0, language.find('_')) + " family";
    FILE* list = popen(command.c_str(), "r");
    if (!list)
        return false;
    char line[256];
    const bool any = fgets(line, sizeof line, list) != nullptr;
    pclose(list);
    return any;
}

// The window's steps and its longest errors.
TEST_P(LanguageFitTest, EveryLabelFitsItsControlAndTheWindow)
{
    ASSERT_TRUE(HasFontFor(GetParam())) << "no font for " << GetParam()
                                        << " (fc-list); scripts/test installs one";
    UseLanguage(GetParam());
    Sim::CVirtualInstrument instrument(m_bus.Path());
    ASSERT_EQ(instrument.Plug(), 0);
    m_frame = new CImageTransferFrame(Title(), wxDefaultPosition, wxDefaultSize);
    ASSERT_TRUE(ShowAndWait(*m_frame));
    ExpectFits("at start");
    ASSERT_TRUE(RunUntil([&] { return UpdateButton(*m_frame)->IsEnabled(); }, 30s)) << StatusText(*m_frame);
    ExpectFits("ready");

    const CShownText texts[] = {
        CShownText("Please connect your %s to the USB port.", {kProductName}),
        CShownText("Your current OS is %s.", {"v1.24"}),
        CShownText("Your current OS is %s, build %s.", {"v1.21", "900"}),
        CShownText("Rebooting to update mode..."),
        CShownText("Waiting for reboot to complete..."),
        CShownText("Freeing space for update..."),
        CShownText("Sending update..."),
        CShownText("Restarting..."),
        CShownText("Update completed successfully."),
        CShownText("ERROR: The %s is in use by another application. Close it and try again.", {kProductName}),
        CShownText("ERROR: Update seems to have failed. %s has version %s, build %s",
                   {kProductName, "v1.22", "5"}),
        CShownText("ERROR: The %s did not come back after restarting.", {kProductName}),
        CShownText("ERROR: Instrument reports a checksum error in the received data."),
        CShownText("ERROR: No OS resource! Please contact Tarsel Keyboards."),
        CShownText("ERROR: Cannot start the Korvel USB Driver installer: %s.", {"Permission denied"}),
    };
    for (const CShownText& text : texts) {
        ASSERT_NE(text.Translated(), text.English()) << text.English().utf8_string();
        m_frame->SetStatus(text.Translated());
        ExpectFits(text.English().utf8_string());
    }
    m_frame->SetDone();
    ExpectFits("done");
    m_frame->EnableUpdateButton(false);
    ExpectFits("a further update offered");
}

INSTANTIATE_TEST_SUITE_P(Languages, LanguageFitTest, testing::Values("de", "fr", "es", "it", "ja", "zh_CN"),
                         [](const testing::TestParamInfo<const char*>& info) { return info.param; });

}  // namespace
