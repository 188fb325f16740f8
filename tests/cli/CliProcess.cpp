/*
 * Runs the program as a child whose output goes to two files, which can be read before it ends. A
 * positive m_pid means a child not yet reaped, and signals and waits depend on it.
 */
#include "CliProcess.h"

#include <signal.h>
#include <sys/wait.h>

#include <thread>

#include "support/WaitFor.h"
#include "tests/tools/RunProgram.h"

namespace CliTest {
namespace {

constexpr auto kPoll = 10ms;

}  // namespace

CCliProcess::CCliProcess(const std::vector<std::string>& args, const std::string& folder)
    : m_outPath(folder + "/async-out.txt"), m_errPath(folder + "/async-err.txt")
{
    m_pid = FennikTest::SpawnProgram(FENNIK_CLI_PROGRAM, args, m_outPath, m_errPath);
}

CCliProcess::~CCliProcess()
{
    if (m_pid > 0) {
        // SIGKILL cannot be caught, so the blocking waitpid returns and no zombie remains.
        kill(m_pid, SIGKILL);
        waitpid(m_pid, nullptr, 0);
    }
}

std::string CCliProcess::Out() const
{
    return FennikTest::ReadText(m_outPath);
}

std::string CCliProcess::Err() const
{
    return FennikTest::ReadText(m_errPath);
}

bool CCliProcess::WaitForOutput(const std::string& text, std::chrono::milliseconds limit) const
{
    return FennikTest::WaitFor(
        [&] {
            // Rereads both files whole, so text written before the call matches too.
            return Out().find(text) != std::string::npos ||
                   Err().find(text) != std::string::npos;
        },
        limit, kPoll);
}

void CCliProcess::Signal(int signal) const
{
    // A reaped pid may belong to another process.
    if (m_pid > 0)
        kill(m_pid, signal);
}

int CCliProcess::Wait(std::chrono::milliseconds limit)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (m_pid > 0) {
        int status = 0;
        const pid_t r = waitpid(m_pid, &status, WNOHANG);
        if (r == m_pid) {
            m_pid = -1;
            // SIGTERM, 15, gives 128 + 15 = 143.
            if (WIFSIGNALED(status))
                return kKilledBy + WTERMSIG(status);
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // Timing out keeps m_pid, so Wait can be called again.
        if (std::chrono::steady_clock::now() >= end)
            return -1;
        std::this_thread::sleep_for(kPoll);
    }
    return -1;
}

}  // namespace CliTest
