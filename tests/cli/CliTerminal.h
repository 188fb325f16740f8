#pragma once

// fennik5-cli on a terminal of the test's own (a pseudo-terminal of the
// size given): everything the program draws, as the terminal received it.

#include <chrono>
#include <string>
#include <vector>

#include "tests/tools/RunProgram.h"

namespace CliTest {

// Runs the program to its end (killed past limit; exit code -1 then); out
// holds what it wrote to the terminal, standard output and error alike.
FennikTest::ProgramResult RunOnTerminal(const std::vector<std::string>& args, int columns, int rows,
                                        std::chrono::milliseconds limit = std::chrono::seconds(120));

}  // namespace CliTest
