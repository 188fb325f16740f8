#pragma once

// One capability of the instrument's display. kind 0: the display accepts
// text. A variant above 1 in the first entry asks for option2 = 1 in
// progress messages. param belongs to the instrument.

#include <cstdint>

namespace Talq::Protocol::UI {

struct UIInfoEntry {
    std::uint32_t kind = 0;
    std::uint32_t variant = 0;
    std::uint32_t param = 0;
};

}  // namespace Talq::Protocol::UI
