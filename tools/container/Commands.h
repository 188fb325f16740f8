#pragma once

// The commands of fennik5-container, apart from main() so that they can be
// run in a test.

#include <ostream>
#include <string>
#include <vector>

namespace ContainerTool {

// Exit codes.
inline constexpr int kExitOk = 0;
inline constexpr int kExitInvalid = 1;  // invalid, unreadable or malformed input; failed write
inline constexpr int kExitUsage = 2;    // the command line is wrong

// Runs the command given by args (without the program name); the report
// goes to out, errors to err.
int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

}  // namespace ContainerTool
