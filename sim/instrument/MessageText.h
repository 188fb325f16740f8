#pragma once

// Field values as the instrument's log and record show them.

#include <cstdint>
#include <cstdio>
#include <string>

namespace Sim {

inline std::string HexText(std::uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// 120, 900 as "1.20 build 900".
inline std::string VersionText(std::uint16_t version, std::uint16_t build)
{
    char text[40];
    std::snprintf(text, sizeof text, "%u.%02u build %u", version / 100u, version % 100u, unsigned(build));
    return text;
}

inline std::string ResultText(std::uint32_t result)
{
    return "result " + std::to_string(result);
}

}  // namespace Sim
