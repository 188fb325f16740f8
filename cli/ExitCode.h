#pragma once

// The command line's exit codes: one table for the code, --help and the
// README.

#include <span>

enum class ExitCode : int {
    Ok = 0,
    Failed = 1,
    Usage = 2,
    NoInstrument = 3,
    ContainerRefused = 4,
    LostContact = 5,
    TimedOut = 6,
    Interrupted = 130,
};

struct ExitCodeEntry {
    ExitCode code;
    const char* name;     // in JSON output
    const char* meaning;  // in --help, in the person's language
};

std::span<const ExitCodeEntry> ExitCodes();
const char* ExitCodeName(ExitCode code);
