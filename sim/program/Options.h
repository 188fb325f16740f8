#pragma once

// The command line of fennik5-sim: every setting and fault of the
// instrument, and the program's own options. Parsing never exits: a
// mistake is a CUsageError with a text for the user.

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/instrument/InstrumentSettings.h"

namespace SimProgram {

class CUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Options {
    Sim::InstrumentSettings settings;
    std::optional<std::string> bus;       // else the bus folder of the environment
    std::optional<std::string> flashOut;  // the flash is written there at exit
    bool quiet = false;
    bool help = false;
    bool uiInfoGiven = false;  // --ui-info replaces the default entries
};

// The settings the program starts from: the library's, with delays a
// person can watch.
Sim::InstrumentSettings ProgramDefaults();

// args without the program name. Throws CUsageError.
Options ParseOptions(const std::vector<std::string>& args);

// Every option, one block each, for --help.
std::string UsageText();

}  // namespace SimProgram
