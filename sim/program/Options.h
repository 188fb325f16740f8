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

// The most instruments one program serves: the updater's USB layer has
// as many slots.
constexpr unsigned kMaxInstruments = 20;
// The longest serial number taken (a string descriptor holds 126 of it).
constexpr std::size_t kMaxSerial = 255;

struct Options {
    Sim::InstrumentSettings settings;     // as given; the first instrument's
    unsigned instruments = 1;             // how many it serves on the bus
    bool serialGiven = false;             // --serial named the (first) serial number
    std::optional<std::string> bus;       // else the bus folder of the environment
    std::optional<std::string> flashOut;  // the flash is written there at exit
    bool quiet = false;
    bool help = false;
    bool uiInfoGiven = false;  // --ui-info replaces the default entries
    Sim::LeaveOnControl leave;  // --leave-on, --leave-as, --leave-in
    bool leaveOn = false;
    bool leaveDetail = false;
};

// The settings the program starts from: the library's, with delays a
// person can watch.
Sim::InstrumentSettings ProgramDefaults();

// args without the program name. Throws CUsageError.
Options ParseOptions(const std::vector<std::string>& args);

// The settings of each instrument it serves: with one, the given settings;
// with several, names NAME-1, NAME-2, ... and serial numbers counted up
// from the given one's trailing digits (F5-000123, F5-000124, ...). Throws
// CUsageError when they cannot be numbered.
std::vector<Sim::InstrumentSettings> EachInstrument(const Options& options);

// The file an instrument (one of EachInstrument) writes its flash to:
// --flash-out's FILE with one instrument, FILE.SERIAL with several.
std::string FlashOutFile(const Options& options, const Sim::InstrumentSettings& instrument);

// Every option, one block each, for --help.
std::string UsageText();

}  // namespace SimProgram
