// The command line idle: the peak resident size (VmHWM, as wait4 reports
// it) of the real fennik5-cli running `list` and `update --all` with no
// instrument, on an empty virtual bus of its own, its home and state in a
// folder of its own. A table made larger for a bench must not make this
// larger: the figure stands beside the one measured when this was written.
//
// Measured when this was written (release build, shared 2-core machine,
// the window's 20 slots, identification on workers): `list` 9.77-9.80 MB,
// `update --all` (exit 3, no Fennik 5 found) 12.40-12.66 MB: the
// references. The goal leaves 3% for what varies from run to run (the
// loader, the toolkit's start).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "common/ShortRun.h"
#include "common/Figures.h"
#include "common/RunFailure.h"

namespace {

using Bench::Fail;
using Bench::Median;

constexpr int kRounds = 5;
// Peak resident size of each command, release build, before the command
// line's table grew past the window's 20 slots.
constexpr double kReferenceListKiB = 9800;
constexpr double kReferenceUpdateKiB = 12600;
constexpr double kGoal = 1.03;

// A folder of the run's own, removed at the end.
class CTempFolder {
public:
    CTempFolder()
    {
        char name[] = "/tmp/fennik-cli-idle-XXXXXX";
        if (mkdtemp(name))
            m_path = name;
    }
    ~CTempFolder()
    {
        std::error_code ignored;
        if (!m_path.empty())
            std::filesystem::remove_all(m_path, ignored);
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

// Runs the command line with `args` to its end; its peak resident size in
// KiB, or -1 when it could not run or died by a signal.
long PeakKiB(const std::vector<std::string>& args, const std::string& folder)
{
    const std::string bus = folder + "/bus";
    const std::string home = folder + "/home";
    std::filesystem::create_directories(bus);
    std::filesystem::create_directories(home);
    const pid_t child = fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        setenv("KORVEL_VUSB_DIR", bus.c_str(), 1);
        setenv("HOME", home.c_str(), 1);
        setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        std::vector<char*> argv{const_cast<char*>(FENNIK_CLI_PATH)};
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        execv(FENNIK_CLI_PATH, argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 127)
        return -1;
    return usage.ru_maxrss;  // KiB on Linux
}

// range(0): 0 `list`, 1 `update --all`.
void Idle(benchmark::State& state)
{
    const std::vector<std::string> args =
        state.range(0) == 0 ? std::vector<std::string>{"list"} : std::vector<std::string>{"update", "--all"};
    CTempFolder folder;
    if (folder.Path().empty()) {
        Fail(state, "no temporary folder");
        return;
    }
    std::vector<double> peaks;
    for (auto _ : state) {
        const long peak = PeakKiB(args, folder.Path());
        if (peak < 0) {
            Fail(state, std::string("fennik5-cli could not run or died: ") + FENNIK_CLI_PATH);
            return;
        }
        peaks.push_back(double(peak));
    }
    state.counters["peak_KiB"] = Median(peaks);
}

}  // namespace

int main(int argc, char** argv)
{
    const int rounds = Bench::IsShortRun(argc, argv) ? 1 : kRounds;
    benchmark::RegisterBenchmark("CliIdle", Idle)->Arg(0)->Arg(1)->Iterations(rounds)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    Bench::CFigureReporter runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    const std::string list = "CliIdle/0/iterations:" + std::to_string(rounds);
    const std::string update = "CliIdle/1/iterations:" + std::to_string(rounds);
    std::printf("\nFigures (peak resident size of fennik5-cli with no instrument, median of %d runs):\n", rounds);
    Bench::PrintFigure("command line idle, list", runs.Counter(list, "peak_KiB"), kReferenceListKiB, "KiB",
                       Bench::Want::AtMost, kGoal);
    Bench::PrintFigure("command line idle, update --all", runs.Counter(update, "peak_KiB"), kReferenceUpdateKiB,
                       "KiB", Bench::Want::AtMost, kGoal);
    return Bench::RunFailed() ? 1 : 0;
}
