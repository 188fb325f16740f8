#pragma once

// Runs a program of the build (no shell: the arguments go as they are) and
// collects its exit status and output, for tests of command-line tools.

#include <string>
#include <vector>

namespace FennikTest {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Output goes through files in folder, which must exist.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder);

}  // namespace FennikTest
