// The program as a user starts it: a process with a window on the display,
// closed as a window manager closes it.

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/EventLoop.h"
#include "support/TempFolder.h"

// Starts two real processes of the program, finds their windows by title, closes them through a
// helper program and checks the exit codes. Program owns one child process: WaitForExit polls for
// its end, and the destructor kills it if it was never seen to end. Window ids come from xdotool
// by way of Output.
extern char** environ;

using namespace std::chrono_literals;

namespace {

// A command that cannot be started gives the same empty text as one that prints nothing.
std::string Output(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (fgets(buffer, sizeof buffer, pipe))
            out += buffer;
        pclose(pipe);
    }
    return out;
}

// The ids of the visible windows whose title is exactly the program's.
std::vector<std::string> ProgramWindows()
{
    std::istringstream ids(
        Output("xdotool search --onlyvisible --name '^Fennik 5 OS Update$' 2>/dev/null"));
    std::vector<std::string> result;
    for (std::string id; ids >> id;)
        result.push_back(id);
    return result;
}

class Program {
public:
    explicit Program(std::vector<std::string> args)
    {
        // The array holds pointers into args, which must stay unchanged until the spawn call
        // returns; a null pointer ends it.
        std::vector<char*> argv{const_cast<char*>(FENNIK_PROGRAM)};
        for (std::string& arg : args)
            argv.push_back(arg.data());
        argv.push_back(nullptr);
        EXPECT_EQ(posix_spawn(&m_pid, FENNIK_PROGRAM, nullptr, nullptr, argv.data(), environ), 0);
    }

    ~Program()
    {
        // Once waitpid has collected the child, its pid may belong to another process, so it must
        // not be signalled again. A pid of -1 would make kill address every process it may signal.
        if (m_pid > 0 && !m_exited) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The exit code once the process ended within the limit, else -1.
    int WaitForExit(std::chrono::milliseconds limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_exited = true;
                // A death by signal is told apart from a normal exit as shells do it: signal 9
                // gives 137.
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            usleep(20000);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    bool m_exited = false;
};

class ProgramTest : public testing::Test {
protected:
    FennikTest::PrivateBus m_bus;  // inherited by the programs started
};

TEST_F(ProgramTest, TwoCopiesIgnoreArgumentsAndEndWithExitCodeZero)
{
    // The wait below counts windows by title, so one left open beforehand would be taken for one
    // of the two copies.
    ASSERT_TRUE(ProgramWindows().empty());
    Program first({"--help", "--no-such-option"});
    Program second({"container.bin", "-v"});

    std::vector<std::string> windows;
    ASSERT_TRUE(FennikTest::RunUntil(
        [&] { return (windows = ProgramWindows()).size() == 2; }, 20s))
        << "windows titled \"Fennik 5 OS Update\": " << windows.size();

    for (const std::string& window : windows)
        EXPECT_EQ(std::system((std::string(FENNIK_CLOSE_WINDOW) + " " + window).c_str()), 0);
    EXPECT_EQ(first.WaitForExit(10s), 0);
    EXPECT_EQ(second.WaitForExit(10s), 0);
}

}  // namespace
