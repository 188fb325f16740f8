/*
 * Makes a uniquely named folder and removes it on destruction; the bus holds such a folder and
 * sets two environment variables for its lifetime, so it must exist before the code that reads
 * them.
 */
#include "support/TempFolder.h"

#include <stdlib.h>

#include <filesystem>

#include <gtest/gtest.h>

namespace FennikTest {

TempFolder::TempFolder(const char* stem)
{
    std::string pattern = (std::filesystem::temp_directory_path() / stem).string() + "-XXXXXX";
    // Replaces the six X in place, so the buffer must be writable.
    const char* made = mkdtemp(pattern.data());
    EXPECT_NE(made, nullptr) << "cannot make a folder like " << pattern;
    if (made)
        m_path = made;
}

TempFolder::~TempFolder()
{
    if (m_path.empty())
        return;
    std::error_code ignored;
    // Without owner rights on the folder, remove_all could not empty it.
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

namespace {

constexpr const char* kBackend = "FENNIK_USB_BACKEND";

}  // namespace

PrivateBus::PrivateBus()
{
    setenv("KORVEL_VUSB_DIR", Path().c_str(), 1);
    if (const char* before = std::getenv(kBackend))
        m_backendBefore = before;
    setenv(kBackend, "virtual", 1);
}

PrivateBus::~PrivateBus()
{
    unsetenv("KORVEL_VUSB_DIR");
    if (m_backendBefore)
        setenv(kBackend, m_backendBefore->c_str(), 1);
    else
        unsetenv(kBackend);
}

}  // namespace FennikTest
