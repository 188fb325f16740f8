// The engine's texts as messages: one English rendering for scripts and
// records, one in the catalogue's language for a person, from the same
// format and arguments.

#include <gtest/gtest.h>

#include <wx/translation.h>

#include "update/ShownText.h"

namespace {

TEST(ShownText, FormatsTakeTheirArgumentsInOrderOrByNumber)
{
    const wxString args[] = {"A", "B", "C"};
    struct Case {
        const char* format;
        int count;
        const char* rendered;
    };
    const Case cases[] = {
        {"no directive", 3, "no directive"},
        {"%s and %s", 2, "A and B"},
        {"%3$s, %1$s, %2$s", 3, "C, A, B"},
        {"100%% of %s", 1, "100% of A"},
        {"%s %s %s", 2, "A B "},           // a directive without an argument is left out
        {"%2$s%9$s", 3, "B"},              // and so is one that names none
        {"50% %d %x", 3, "50% %d %x"},     // not a directive of ours: as it is
        {"ends with %", 0, "ends with %"},
        {"%1$", 1, "%1$"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RenderShownText(c.format, args, c.count), c.rendered) << c.format;
}

class ShownTextInGerman : public testing::Test {
protected:
    void SetUp() override
    {
        wxFileTranslationsLoader::AddCatalogLookupPathPrefix(FENNIK_TEST_LOCALE_DIR);
        auto* translations = new wxTranslations;
        translations->SetLanguage("de");
        wxTranslations::Set(translations);
        ASSERT_TRUE(translations->AddCatalog("shown-text-test"));
    }
    void TearDown() override { wxTranslations::Set(nullptr); }
};

TEST_F(ShownTextInGerman, APersonReadsTheCatalogueAndAScriptReadsEnglish)
{
    const CShownText current("Your current OS is %s.", {"v1.24"});
    EXPECT_EQ(current.English(), "Your current OS is v1.24.");
    EXPECT_EQ(current.Translated(), wxString::FromUTF8("Ihr aktuelles Betriebssystem ist v1.24."));

    // The translation puts the arguments in its own order.
    const CShownText failed("ERROR: Update seems to have failed. %s has version %s, build %s",
                            {"Fennik 5", NumberText(120), NumberText(900)});
    EXPECT_EQ(failed.English(), "ERROR: Update seems to have failed. Fennik 5 has version 120, build 900");
    EXPECT_EQ(failed.Translated(),
              wxString::FromUTF8("FEHLER: Das Update ist wohl fehlgeschlagen. Build 900, Version 120: Fennik 5"));

    // No entry: English. Another's words: never looked up.
    const CShownText missing("Sending update...");
    EXPECT_EQ(missing.Translated(), "Sending update...");
    const CShownText verbatim = CShownText::Verbatim("Your current OS is %s.");
    EXPECT_EQ(verbatim.Translated(), "Your current OS is %s.");

    // The same message is the same text, in whichever language it is shown.
    EXPECT_EQ(current, CShownText("Your current OS is %s.", {"v1.24"}));
    EXPECT_FALSE(current == CShownText("Your current OS is %s.", {"v1.25"}));
}

TEST_F(ShownTextInGerman, ACountPicksItsFormInEnglishAndInTheCatalogue)
{
    const auto found = [](unsigned long n) {
        return ShownPlural("ERROR: %s instrument found; choose one with --device PATH:%s",
                           "ERROR: %s instruments found; choose one with --device PATH:%s", n,
                           {NumberText(static_cast<long long>(n)), ""});
    };
    EXPECT_EQ(found(1).English(), "ERROR: 1 instrument found; choose one with --device PATH:");
    EXPECT_EQ(found(3).English(), "ERROR: 3 instruments found; choose one with --device PATH:");
    EXPECT_EQ(found(0).English(), "ERROR: 0 instruments found; choose one with --device PATH:");
    EXPECT_EQ(found(1).Translated(),
              wxString::FromUTF8("FEHLER: 1 Instrument gefunden; wählen Sie es mit --device PATH:"));
    EXPECT_EQ(found(3).Translated(),
              wxString::FromUTF8("FEHLER: 3 Instrumente gefunden; wählen Sie eines mit --device PATH:"));

    // No entry: the English form for n.
    const auto bytes = [](unsigned long n) {
        return ShownPlural("%s byte", "%s bytes", n, {NumberText(static_cast<long long>(n))});
    };
    EXPECT_EQ(bytes(1).Translated(), "1 byte");
    EXPECT_EQ(bytes(16).Translated(), "16 bytes");
}

}  // namespace
