#pragma once

// fennik5-cli running beside the test: its output read while it runs, a
// signal sent, its end awaited, each with a deadline.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace CliTest {

using namespace std::chrono_literals;

class CCliProcess {
public:
    // Output goes to files in folder, which must exist.
    CCliProcess(const std::vector<std::string>& args, const std::string& folder);
    ~CCliProcess();  // kills it when it still runs

    bool Started() const { return m_pid > 0; }
    std::string Out() const;
    std::string Err() const;
    // Waits until standard output or error holds text.
    bool WaitForOutput(const std::string& text, std::chrono::milliseconds limit = 60s) const;
    void Signal(int signal) const;
    // What Wait returns for a process that a signal ended: this plus the
    // signal's number, as a shell reports it.
    static constexpr int kKilledBy = 128;

    // The exit code (kKilledBy + the signal for one a signal ended), or -1
    // when it did not end in time.
    int Wait(std::chrono::milliseconds limit = 120s);

private:
    pid_t m_pid = -1;
    std::string m_outPath;
    std::string m_errPath;
};

}  // namespace CliTest
