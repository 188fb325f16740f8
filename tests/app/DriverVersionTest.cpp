// Reading the permission installer's version text, and which installed
// versions make the window offer the carried one ("3.02_4").

#include <gtest/gtest.h>

#include "app/DriverVersion.h"

namespace {

// Pins how a version text becomes two numbers, hundredths and build, and how two such pairs
// compare. The first table checks ParseDriverVersion alone; the second passes parsed texts to
// IsOlder against 3.02_4, so its answers rest on that parsing.
struct ParseCase {
    const char* text;
    int hundredths;
    int build;
};

TEST(DriverVersion, ParsesAsTheToolkitReadsNumbers)
{
    // Each part is read up to the first character that does not fit: "3,02_4" gives 300 but still
    // build 4. Numbers too large stop at 2147483647.
    const ParseCase cases[] = {
        {"3.02_4", 302, 4},  {"3.1", 310, 0},     {"1.15", 114, 0},  // 114.999... cut
        {"3.02_4b", 302, 4}, {"3,02_4", 300, 4},  {"", 0, 0},
        {"_7", 0, 7},        {"abc_x", 0, 0},     {"4", 400, 0},
        {"3.02_10", 302, 10}, {"3.02_4_5", 302, 4}, {"inf_1", 0, 1},
        {"99999999999_99999999999", 2147483647, 2147483647},
    };
    for (const ParseCase& c : cases) {
        const DriverVersion v = ParseDriverVersion(c.text);
        EXPECT_EQ(v.hundredths, c.hundredths) << '"' << c.text << '"';
        EXPECT_EQ(v.build, c.build) << '"' << c.text << '"';
    }
}

TEST(DriverVersion, OnlyAnOlderInstallationIsOffered)
{
    const DriverVersion carried = ParseDriverVersion("3.02_4");
    // Builds compare as numbers, so 10 is newer than 4, and "3.1" counts as 310, above 302.
    const std::pair<const char*, bool> cases[] = {
        {"3.02_4", false}, {"3.02_3", true},  {"3.02", true},  {"3.01_9", true},
        {"", true},        {"3.02_10", false}, {"3.1", false}, {"4", false},
        {"3,02_4", true},
    };
    for (const auto& [installed, older] : cases)
        EXPECT_EQ(IsOlder(ParseDriverVersion(installed), carried), older) << '"' << installed << '"';
}

}  // namespace
