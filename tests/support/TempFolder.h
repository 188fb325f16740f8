#pragma once

#include <optional>
#include <string>

namespace FennikTest {

// A new folder of the test's own (mkdtemp, mode 0700) under the temporary
// folder, removed with everything in it at the end, whatever the test did
// to its permissions.
class TempFolder {
public:
    explicit TempFolder(const char* stem = "fennik-test");
    ~TempFolder();

    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// A bus folder of the test's own that every USB layer the test builds
// without naming a folder uses ($KORVEL_VUSB_DIR) while this lives, and
// that bus alone ($FENNIK_USB_BACKEND): the machine's real USB devices take
// no part in the tests.
class PrivateBus {
public:
    PrivateBus();
    ~PrivateBus();

    const std::string& Path() const { return m_folder.Path(); }

private:
    TempFolder m_folder{"fennik-bus"};
    std::optional<std::string> m_backendBefore;
};

}  // namespace FennikTest
