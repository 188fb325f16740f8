#pragma once

// What the command line asks for, read from its arguments.

#include <optional>
#include <string>
#include <vector>

enum class Command { Help, Version, List, Update, Log };

struct Options {
    Command command = Command::Help;
    bool json = false;
    bool quiet = false;
    std::string device;     // empty: the only instrument found
    std::string container;  // empty: the carried one
    int waitSeconds = 0;    // how long update waits for an instrument
};

// The options, or nothing after writing what is wrong to error.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error);

// The --help text: every command, option and exit code.
std::string HelpText();
