// The Windows program as a person starts it: its window appears with its
// title and its button in the language of the user's Windows, the driver
// check asks its question when no driver is recorded, and closing the
// window ends the program with exit code 0. Run in English, and again by
// win_program_de in a German locale with the German texts to expect
// (FENNIK_TEST_TITLE, FENNIK_TEST_BUTTON).

#include <windows.h>

#include <commctrl.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "support/WaitFor.h"

namespace {

using namespace std::chrono_literals;

constexpr const wchar_t* kTitle = L"Fennik 5 OS Update";
constexpr const wchar_t* kButton = L"Update";
constexpr const wchar_t* kKey = L"SOFTWARE\\Korvel\\Korvel USB Driver";
constexpr auto kDeadline = 60s;

// Polls until the condition holds or the deadline passes.
template <typename Condition>
bool WaitUntil(Condition condition)
{
    return FennikTest::WaitFor(condition, kDeadline, 50ms);
}

std::wstring ProgramPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path(self);
    return path.substr(0, path.find_last_of(L"\\/") + 1) + L"" FENNIK_PROGRAM;
}

void RecordDriverVersion(const wchar_t* version)
{
    RegDeleteTreeW(HKEY_CLASSES_ROOT, kKey);
    if (!version)
        return;
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CLASSES_ROOT, kKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    RegSetValueExW(key, L"Version", 0, REG_SZ, reinterpret_cast<const BYTE*>(version),
                   static_cast<DWORD>((lstrlenW(version) + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
}

// A text the test expects: the run's own from the environment, else English.
std::wstring Expected(const wchar_t* variable, const wchar_t* english)
{
    const wchar_t* text = _wgetenv(variable);
    return text && *text ? text : english;
}

std::wstring Title()
{
    return Expected(L"FENNIK_TEST_TITLE", kTitle);
}

// Whether the window has a button with this text.
bool HasButton(HWND window, const std::wstring& text)
{
    struct Search {
        const std::wstring& text;
        bool found;
    } search{text, false};
    EnumChildWindows(
        window,
        [](HWND child, LPARAM arg) -> BOOL {
            auto* s = reinterpret_cast<Search*>(arg);
            wchar_t className[32] = {};
            wchar_t label[128] = {};
            GetClassNameW(child, className, 32);
            GetWindowTextW(child, label, 128);
            if (lstrcmpiW(className, L"Button") == 0 && s->text == label)
                s->found = true;
            return !s->found;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Top-level windows with the program's title: its own window has no owner;
// the question box has the window as its owner (both are dialogs).
HWND FindTitled(bool owned)
{
    struct Search {
        bool owned;
        HWND found;
        std::wstring title;
    } search{owned, nullptr, Title()};
    EnumWindows(
        [](HWND window, LPARAM arg) -> BOOL {
            auto* s = reinterpret_cast<Search*>(arg);
            wchar_t title[128] = {};
            GetWindowTextW(window, title, 128);
            const bool hasOwner = GetWindow(window, GW_OWNER) != nullptr;
            if (s->title == title && IsWindowVisible(window) && hasOwner == s->owned) {
                s->found = window;
                return FALSE;
            }
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

HWND FindProgramWindow()
{
    return FindTitled(false);
}

HWND FindQuestion()
{
    return FindTitled(true);
}

// Presses a button of a message box, a task dialog or a classic one.
void Press(HWND box, int button)
{
    PostMessageW(box, TDM_CLICK_BUTTON, button, 0);
    PostMessageW(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
}

class Program : public testing::Test {
protected:
    void TearDown() override
    {
        if (m_process.hProcess) {
            if (WaitForSingleObject(m_process.hProcess, 0) == WAIT_TIMEOUT)
                TerminateProcess(m_process.hProcess, 1);
            CloseHandle(m_process.hProcess);
            CloseHandle(m_process.hThread);
        }
        RegDeleteTreeW(HKEY_CLASSES_ROOT, kKey);
    }

    void Start()
    {
        std::wstring command = L"\"" + ProgramPath() + L"\"";
        STARTUPINFOW startup{};
        startup.cb = sizeof startup;
        ASSERT_TRUE(CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr,
                                   nullptr, &startup, &m_process))
            << "cannot start the program: error " << GetLastError();
    }

    // Closes the window as its close box does and returns the exit code.
    DWORD CloseAndWait(HWND window)
    {
        PostMessageW(window, WM_CLOSE, 0, 0);
        EXPECT_EQ(WaitForSingleObject(m_process.hProcess, 60000), WAIT_OBJECT_0);
        DWORD code = 1;
        GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    PROCESS_INFORMATION m_process{};
};

TEST_F(Program, OpensWithItsTitleAndClosesWithExitCodeZero)
{
    RecordDriverVersion(L"3.02_4");
    Start();
    HWND window = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (window = FindProgramWindow()) != nullptr; }));
    const std::wstring button = Expected(L"FENNIK_TEST_BUTTON", kButton);
    EXPECT_TRUE(WaitUntil([&] { return HasButton(window, button); }))
        << "no button reads " << std::string(button.begin(), button.end());
    EXPECT_EQ(CloseAndWait(window), 0u);
}

TEST_F(Program, AsksToInstallWhenNoDriverIsRecordedAndNoKeepsItRunning)
{
    RecordDriverVersion(nullptr);
    Start();
    HWND question = nullptr;
    ASSERT_TRUE(WaitUntil([&] { return (question = FindQuestion()) != nullptr; }));
    Press(question, IDNO);
    ASSERT_TRUE(WaitUntil([] { return FindQuestion() == nullptr; }));
    HWND window = FindProgramWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(CloseAndWait(window), 0u);
}

}  // namespace
