/*
 * Turns version text into two integers and orders such pairs. ParseDriverVersion splits the text
 * at the first underscore and gives each side its own reader. Unreadable text becomes 0 instead of
 * an error, so callers have no failure to handle.
 */
#include "app/DriverVersion.h"

#include <charconv>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <string>

namespace {

// Leading digits, with an optional sign; 0 when there are none. Values
// beyond int saturate.
int ReadInteger(std::string_view text)
{
    // strtol needs a terminating null, which a string_view does not promise.
    const std::string copy(text);
    const long value = std::strtol(copy.c_str(), nullptr, 10);
    if (value > INT_MAX)
        return INT_MAX;
    if (value < INT_MIN)
        return INT_MIN;
    return static_cast<int>(value);
}

// from_chars reads numbers the C locale's way, whatever the user's locale.
double ReadDecimal(std::string_view text)
{
    double value = 0.0;
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a leading minus but not a plus.
    if (first != last && *first == '+')
        ++first;
    const auto [end, error] = std::from_chars(first, last, value, std::chars_format::fixed);
    // "inf" and "nan" parse without an error, hence the isfinite test.
    if (error != std::errc() || end == first || !std::isfinite(value))
        return 0.0;
    return value;
}

int Hundredths(double value)
{
    const double scaled = std::trunc(value * 100.0);
    // Clamped before the cast: converting a double beyond int's range is undefined.
    if (scaled >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (scaled <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(scaled);
}

}  // namespace

DriverVersion ParseDriverVersion(std::string_view text)
{
    DriverVersion version;
    std::string_view major = text;
    if (const auto underscore = text.find('_'); underscore != std::string_view::npos) {
        major = text.substr(0, underscore);
        version.build = ReadInteger(text.substr(underscore + 1));
    }
    version.hundredths = Hundredths(ReadDecimal(major));
    return version;
}

// The build decides only between equal versions: (302, 9) is older than (310, 0).
bool IsOlder(const DriverVersion& installed, const DriverVersion& carried)
{
    if (installed.hundredths != carried.hundredths)
        return installed.hundredths < carried.hundredths;
    return installed.build < carried.build;
}
