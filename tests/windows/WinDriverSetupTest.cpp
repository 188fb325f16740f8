// The USB driver check on Windows: the installed version read from the
// registry value the installer records, the question's rule over it, and
// the carried installer written to a private folder, started through the
// shell and waited for.

#include <windows.h>

#include <gtest/gtest.h>

#include "app/DriverSetup.h"
#include "app/DriverVersion.h"
#include "orbo/platform/DriverSetup.h"
#include "orbo/platform/Resource.h"

namespace {

constexpr const wchar_t* kKey = L"SOFTWARE\\Korvel\\Korvel USB Driver";

// Each test starts and ends without the key.
class DriverRegistry : public testing::Test {
protected:
    void SetUp() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, kKey); }
    void TearDown() override { RegDeleteTreeW(HKEY_CLASSES_ROOT, kKey); }

    static void Record(const std::wstring& version)
    {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        const auto bytes = static_cast<DWORD>((version.size() + 1) * sizeof(wchar_t));
        EXPECT_EQ(RegSetValueExW(key, L"Version", 0, REG_SZ,
                                 reinterpret_cast<const BYTE*>(version.c_str()), bytes),
                  ERROR_SUCCESS);
        RegCloseKey(key);
    }

    static bool Asks()
    {
        const wxString installed = CreateSystemDriverSetup()->InstalledVersion();
        return IsOlder(ParseDriverVersion(installed.utf8_string()), ParseDriverVersion("3.02_4"));
    }
};

TEST_F(DriverRegistry, TheQuestionFollowsTheRecordedVersion)
{
    struct Case {
        const wchar_t* recorded;
        bool asked;
    };
    const Case cases[] = {
        {L"3.02_4", false}, {L"3.02_3", true},  {L"3.02", true},     {L"3.01_9", true},
        {L"3.02_10", false}, {L"3.1", false},   {L"4", false},       {L"3.02_4b", false},
        {L"3,02_4", true},
    };
    for (const Case& c : cases) {
        Record(c.recorded);
        EXPECT_EQ(Asks(), c.asked) << wxString(c.recorded).utf8_string();
    }
}

TEST_F(DriverRegistry, NoRecordedVersionAsks)
{
    EXPECT_TRUE(CreateSystemDriverSetup()->InstalledVersion().empty());
    EXPECT_TRUE(Asks());
}

TEST_F(DriverRegistry, AVersionFillingTheWholeValueIsReadWithinItsBuffer)
{
    Record(std::wstring(4000, L'9'));
    // At most half the buffer is read, so a zero always ends the text.
    EXPECT_LE(CreateSystemDriverSetup()->InstalledVersion().size(), 512u);
}

TEST_F(DriverRegistry, TheCarriedInstallerRunsAndIsWaitedFor)
{
    const auto installer = Orbo::Platform::FindResource("BIN", 105);
    ASSERT_TRUE(installer);
    std::string error;
    const auto path = Orbo::Platform::WritePrivateFile("Korvel USB Driver v3.02_4 Setup.exe",
                                                       *installer, &error);
    ASSERT_TRUE(path) << error;
    EXPECT_NE(path->find("\\korvel-usb-driver-"), std::string::npos) << *path;

    wxString why;
    ASSERT_TRUE(CreateSystemDriverSetup()->RunInstaller(*path, &why)) << why.utf8_string();
    // Waited for: the version is recorded when the call returns.
    EXPECT_EQ(CreateSystemDriverSetup()->InstalledVersion(), "3.02_4");
    EXPECT_FALSE(Asks());
    // The installer stays where it was written.
    EXPECT_NE(GetFileAttributesW(wxString::FromUTF8(*path).wc_str()), INVALID_FILE_ATTRIBUTES);
}

TEST_F(DriverRegistry, AMissingInstallerIsReportedNotWaitedFor)
{
    wxString why;
    EXPECT_FALSE(CreateSystemDriverSetup()->RunInstaller("C:\\no\\such\\Setup.exe", &why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
