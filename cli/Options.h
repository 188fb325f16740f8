#pragma once

// What the command line asks for, read from its arguments.

#include <optional>
#include <string>
#include <vector>

#include "update/ShownText.h"

enum class Command { Help, Version, List, Update, Log };

struct Options {
    Command command = Command::Help;
    bool json = false;
    bool quiet = false;
    std::string device;     // empty: the only instrument found
    std::string container;  // empty: the carried one
    int waitSeconds = 0;    // how long update waits for an instrument
    bool waitGiven = false;
    // How long an update waits for the instrument to come back after it
    // restarted it.
    int rebootWaitSeconds = kDefaultRebootWaitSeconds;
    bool all = false;    // every instrument connected at the start
    bool watch = false;  // every instrument, as it is plugged in
    int count = 0;       // --watch ends after this many are done; 0: never
    bool force = false;  // --all, --watch: write those that are up to date too
    std::string serial;  // log: one instrument's lines

    static constexpr int kDefaultRebootWaitSeconds = 120;
    // An hour: far more than any restart takes, and well within what the
    // engine's restart timer holds.
    static constexpr int kMaxRebootWaitSeconds = 60 * 60;

    // Several instruments at once.
    bool Bench() const { return all || watch; }
};

// The options, or nothing after writing what is wrong to error (for a
// person: rendered in their language).
std::optional<Options> ParseOptions(const std::vector<std::string>& args, CShownText& error);

// The --help text: every command, option and exit code, in the person's
// language (the names of commands, options and exit codes as they are).
std::string HelpText();
