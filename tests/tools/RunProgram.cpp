/*
 * Starts a program directly with posix_spawn and gathers what it leaves behind. SpawnProgram sends
 * descriptors 1 and 2 to files, and RunProgram waits for the child before ReadText loads those
 * files, so the output is complete for what the child itself wrote. Going through files rather
 * than pipes means a child with much output cannot block on a reader that is still waiting for it
 * to exit.
 */
#include "tests/tools/RunProgram.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <fstream>
#include <sstream>

extern char** environ;

namespace FennikTest {

std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

pid_t SpawnProgram(const std::string& program, const std::vector<std::string>& args,
                   const std::string& outPath, const std::string& errPath)
{
    // The array borrows the strings' own buffers, so program and args must stay unchanged until
    // posix_spawn returns. The casts only satisfy its char* signature.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    // posix_spawn finds the end of the arguments by this null pointer.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t pid = 0;
    const int spawned =
        posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    return spawned == 0 ? pid : -1;
}

ProgramResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder)
{
    const std::string outPath = folder + "/stdout.txt";
    const std::string errPath = folder + "/stderr.txt";
    const pid_t pid = SpawnProgram(program, args, outPath, errPath);
    ProgramResult result;
    if (pid < 0) {
        result.err = "cannot start " + program;
        return result;
    }
    int status = 0;
    // A signal can interrupt the wait while the child still runs, so EINTR means wait again.
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal has no exit status, so exitCode keeps its -1, but its output is
    // still collected.
    if (WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    result.out = ReadText(outPath);
    result.err = ReadText(errPath);
    return result;
}

}  // namespace FennikTest
