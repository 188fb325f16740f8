// The language set-up: the language FENNIK_LANG or the environment names
// is found in the locale folder one above the executable's (as in a build
// tree) and used; anything
// else, a broken catalogue included, gives the English texts without a
// word on stderr or in the log.

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/log.h>
#include <wx/translation.h>

#include "orbo/platform/Translations.h"
#include "support/TempFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kDomain = "fennik5-test";
constexpr const char* kVariables[] = {"FENNIK_LANG", "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG", "LOCPATH"};

// Anything the toolkit logs.
class RecordingLog : public wxLog {
public:
    std::vector<wxString> messages;

protected:
    void DoLogRecord(wxLogLevel, const wxString& msg, const wxLogRecordInfo&) override
    {
        messages.push_back(msg);
    }
};

// Sets the language variables of one case, captures stderr and the log
// while the translations are set up, and puts everything back after.
class TranslationsTest : public testing::Test {
protected:
    void SetUp() override
    {
        for (const char* name : kVariables) {
            const char* value = std::getenv(name);
            m_saved.emplace_back(value ? std::optional<std::string>(value) : std::nullopt);
            unsetenv(name);
        }
        m_locale = std::setlocale(LC_ALL, nullptr);
    }

    void TearDown() override
    {
        wxTranslations::Set(nullptr);
        for (std::size_t i = 0; i < std::size(kVariables); ++i) {
            if (m_saved[i])
                setenv(kVariables[i], m_saved[i]->c_str(), 1);
            else
                unsetenv(kVariables[i]);
        }
        std::setlocale(LC_ALL, m_locale.c_str());
    }

    // Sets up the translations of DOMAIN; what reached stderr and the log
    // meanwhile is kept.
    void SetUpQuietly(const char* domain)
    {
        std::fflush(stderr);
        std::FILE* capture = std::tmpfile();
        ASSERT_NE(capture, nullptr);
        const int saved = dup(STDERR_FILENO);
        ASSERT_GE(saved, 0);
        ASSERT_GE(dup2(fileno(capture), STDERR_FILENO), 0);
        auto* log = new RecordingLog;
        wxLog* before = wxLog::SetActiveTarget(log);

        Orbo::Platform::SetUpTranslations(domain);

        wxLog::SetActiveTarget(before);
        m_logged = log->messages;
        delete log;
        std::fflush(stderr);
        dup2(saved, STDERR_FILENO);
        close(saved);
        std::rewind(capture);
        m_stderr.clear();
        char chunk[256];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, capture)) > 0;)
            m_stderr.append(chunk, n);
        std::fclose(capture);
    }

    void ExpectSilence() const
    {
        EXPECT_EQ(m_stderr, "");
        EXPECT_TRUE(m_logged.empty()) << m_logged.front();
    }

    std::string m_stderr;
    std::vector<wxString> m_logged;

private:
    std::vector<std::optional<std::string>> m_saved;
    std::string m_locale;
};

struct LanguageCase {
    const char* what;
    std::vector<std::pair<const char*, const char*>> environment;
    bool german;
};

TEST_F(TranslationsTest, TheNamedLanguageOrElseEnglish)
{
    const LanguageCase cases[] = {
        {"FENNIK_LANG=de", {{"FENNIK_LANG", "de"}}, true},
        {"a country's variant falls back to the language", {{"FENNIK_LANG", "de_AT"}}, true},
        {"a locale's name", {{"FENNIK_LANG", "de_DE.UTF-8"}}, true},
        {"FENNIK_LANG before the environment", {{"FENNIK_LANG", "de"}, {"LANG", "fr_FR.UTF-8"}}, true},
        {"the environment's language", {{"LANGUAGE", "de"}, {"LANG", "de_DE.UTF-8"}}, true},
        {"LANG=C", {{"LANG", "C"}}, false},
        {"nothing set", {}, false},
        {"a language with no catalogue", {{"FENNIK_LANG", "fr"}}, false},
        {"a language that does not exist", {{"FENNIK_LANG", "xx_YY"}}, false},
        {"a locale the system lacks", {{"LANG", "xx_YY.UTF-8"}}, false},
    };
    for (const LanguageCase& c : cases) {
        SCOPED_TRACE(c.what);
        for (const char* name : kVariables)
            unsetenv(name);
        for (const auto& [name, value] : c.environment)
            setenv(name, value, 1);

        SetUpQuietly(kDomain);

        EXPECT_EQ(wxGetTranslation("Update", kDomain).utf8_string(), c.german ? "Aktualisieren" : "Update");
        EXPECT_EQ(wxGetTranslation("%d instrument", "%d instruments", 3, kDomain).utf8_string(),
                  c.german ? "%d Instrumente" : "%d instruments");
        EXPECT_EQ(wxGetTranslation("%d instrument", "%d instruments", 1, kDomain).utf8_string(),
                  c.german ? "%d Instrument" : "%d instrument");
        ExpectSilence();
        wxTranslations::Set(nullptr);
    }
}

// Catalogues that cannot be read, found first through a lookup folder of
// the test's own.
TEST_F(TranslationsTest, ABrokenCatalogueGivesEnglishSilently)
{
    std::ifstream good(FENNIK_TEST_CATALOG, std::ios::binary);
    ASSERT_TRUE(good) << "no test catalogue " << FENNIK_TEST_CATALOG;
    const std::string bytes{std::istreambuf_iterator<char>(good), std::istreambuf_iterator<char>()};
    ASSERT_GT(bytes.size(), 64u);

    FennikTest::TempFolder folder("fennik-locale");
    const fs::path messages = fs::path(folder.Path()) / "de" / "LC_MESSAGES";
    fs::create_directories(messages);
    const struct {
        const char* domain;
        std::string content;
    } catalogues[] = {
        {"fennik5-sound", bytes},  // the folder is searched: this one is read
        {"fennik5-garbage", std::string(512, '\x5a')},
        {"fennik5-truncated", bytes.substr(0, bytes.size() / 2)},
        {"fennik5-header-only", bytes.substr(0, 28)},
        {"fennik5-empty", ""},
        {"fennik5-unterminated", bytes.substr(0, bytes.size() - 1) + "x"},
    };
    for (const auto& b : catalogues)
        std::ofstream(messages / (std::string(b.domain) + ".mo"), std::ios::binary) << b.content;
    Orbo::Platform::AddCatalogueFolder(folder.Path());
    setenv("FENNIK_LANG", "de", 1);

    for (const auto& b : catalogues) {
        SCOPED_TRACE(b.domain);
        SetUpQuietly(b.domain);
        EXPECT_EQ(wxGetTranslation("Update", b.domain).utf8_string(), b.content == bytes ? "Aktualisieren" : "Update");
        ExpectSilence();
        wxTranslations::Set(nullptr);
    }
}

// The desktop's locale is taken (its language, its character set), but a
// number keeps its C form: "v1.24" is a version in every language. The
// German locale is compiled into a folder of the test's own (LOCPATH), so
// that the test needs none installed.
TEST_F(TranslationsTest, TheLocaleIsTakenButNumbersKeepTheirForm)
{
    FennikTest::TempFolder folder("fennik-locales");
    const std::string locale = folder.Path() + "/de_DE.UTF-8";
    const std::string command = "localedef -c -i de_DE -f UTF-8 '" + locale + "' > /dev/null 2>&1";
    std::system(command.c_str());
    ASSERT_TRUE(fs::exists(fs::path(locale) / "LC_NUMERIC")) << "localedef made no locale: " << command;
    setenv("LOCPATH", folder.Path().c_str(), 1);
    setenv("LANG", "de_DE.UTF-8", 1);

    SetUpQuietly(kDomain);

    EXPECT_STREQ(std::setlocale(LC_CTYPE, nullptr), "de_DE.UTF-8");
    EXPECT_STREQ(std::setlocale(LC_MESSAGES, nullptr), "de_DE.UTF-8");
    EXPECT_EQ(wxString::Format("v%.2f", 1.24).utf8_string(), "v1.24");
    EXPECT_EQ(wxGetTranslation("Update", kDomain).utf8_string(), "Aktualisieren");
    ExpectSilence();
}

}  // namespace
