#pragma once

// Runs a program of the build (no shell: the arguments go as they are) and
// collects its exit status and output, for tests of command-line tools.

#include <sys/types.h>

#include <string>
#include <vector>

namespace FennikTest {

struct ProgramResult {
    int exitCode = -1;  // -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Starts program with its standard output and error going to the two
// files; its process id, or -1 when it could not start.
pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& outPath, const std::string& errPath);

// A whole file's text; empty when it cannot be read.
std::string ReadText(const std::string& path);

// Output goes through files in folder, which must exist.
ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder);

}  // namespace FennikTest
