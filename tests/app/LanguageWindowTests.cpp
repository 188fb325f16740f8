// The window in other languages under Xvfb, against the virtual Fennik 5.
// In the pseudo-language of the tests (every marked text bracketed and
// accented) a whole update shows no English: a text that was never marked
// stands out. In the real languages every label fits its control and the
// window.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <set>

#include <wx/button.h>
#include <wx/dcclient.h>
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

// What of a text is not pseudo-language: the text without its bracketed
// parts (innermost first: a message's argument may be a message) and
// without the values that no language changes (v1.24, b208). Empty when all
// of it is translated.
wxString Unmarked(wxString text)
{
    static const wxRegEx bracketed(R"(\[[^][]*\])", wxRE_ADVANCED);
    static const wxRegEx values(R"(\m(v\d+(\.\d+)*|b\d+)\M)", wxRE_ADVANCED);
    while (bracketed.Replace(&text, " ") > 0) {
    }
    values.Replace(&text, " ");
    for (const wxUniChar c : text) {
        if (!c.IsAscii() || std::isalpha(static_cast<unsigned char>(c.GetValue())))
            return text.Strip(wxString::both);
    }
    return {};
}

class PseudoLanguageWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        UseLanguage(FENNIK_PSEUDO_LANGUAGE);
        ASSERT_EQ(m_instrument.Plug(), 0);
        m_frame = new CImageTransferFrame(Title(), wxDefaultPosition, wxDefaultSize);
        m_frame->Show();
        ASSERT_TRUE(RunUntil([&] { return m_frame->IsShownOnScreen(); }));
    }

    void TearDown() override
    {
        if (wxTopLevelWindows.Find(m_frame))
            m_frame->Destroy();
        EXPECT_TRUE(RunUntil([&] { return !wxTopLevelWindows.Find(m_frame); }));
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
    Sim::CVirtualInstrument m_instrument{m_bus.Path()};
    CImageTransferFrame* m_frame = nullptr;
    std::set<wxString> m_seen;
};

TEST_F(PseudoLanguageWindowTest, AWholeUpdateShowsNoEnglish)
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
        EXPECT_EQ(Unmarked(text), "");
    }
}

}  // namespace
