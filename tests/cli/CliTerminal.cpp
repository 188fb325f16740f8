/*
 * Runs the program on a pseudo-terminal of a chosen size and collects what it draws. The parent
 * reads the master side until the program closes its end or the time runs out, then closes the
 * master and waits for the child. A killed child goes through the same wait, so it is reaped too.
 */
#include "CliTerminal.h"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

namespace CliTest {

FennikTest::ProgramResult RunOnTerminal(const std::vector<std::string>& args, int columns, int rows,
                                        std::chrono::milliseconds limit)
{
    FennikTest::ProgramResult result;
    // Made before the fork: the child only calls exec.
    const std::string program = FENNIK_CLI_PROGRAM;
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    winsize size = {};
    size.ws_col = static_cast<unsigned short>(columns);
    size.ws_row = static_cast<unsigned short>(rows);
    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, &size);
    if (pid < 0) {
        result.err = "cannot open a terminal";
        return result;
    }
    if (pid == 0) {
        execv(program.c_str(), argv.data());
        // Reached when exec fails. _exit leaves out the exit handlers and buffered output copied
        // from the parent.
        _exit(127);
    }
    const auto end = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        // Worked out anew on each pass, so steady output cannot stretch the limit.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            end - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            kill(pid, SIGKILL);
            break;
        }
        pollfd p = {master, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0)
            continue;
        const ssize_t n = read(master, buffer, sizeof buffer);
        if (n > 0)
            result.out.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;  // EIO: the program has ended and closed the terminal
    }
    close(master);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child ended by a signal, as by the SIGKILL above, has no exit status and gives -1.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

}  // namespace CliTest
