// The service bench's promise: eight instruments updated at once take
// little longer than one alone. One run updates one virtual Fennik 5 alone
// and then eight at once, side by side, on the in-process bus: one device
// factory (one manager, one scan) for all, and per instrument a port that
// follows it by its serial number and an engine, all on this thread's
// event loop as the command line's bench runs them. Each update is timed
// from StartUpdate to its verified end; eight at once to the last of them.
// Every instrument must end verified with the container in its flash, or
// the run fails.
//
// Figures, medians over the iterations: the eight's time beside the one's;
// the resident memory the eight add beyond the one's, per further
// instrument; and the GUI thread's processor time per data block and
// instrument, eight at once beside one alone.
//
// Two more with the program's limits. Eight at once with a neighbour whose
// control requests take 0.8 s each (a unit with faulty USB firmware),
// plugged in right after the presses and only identified, beside the same
// eight without it: its identification runs on a worker of its own, so the
// eight's restarts are not held by it (goal at most 1.1x). And a row of 32
// at once beside one alone (goal at most 2x on two cores, where the
// in-process instruments' own work shares them), with the GUI thread per
// block and instrument (no costlier than with one) and the resident growth
// per further instrument (at most 2 MB). The factory has the command
// line's 64 slots in every run.
//
// Two sets of the manager's limits. The program's, which the goal is for:
// each restart of an instrument is seen by a scan a quarter of a second
// after the system's last notice, and two restarts make up most of an
// update of the in-process instrument. The tests' quick ones scan at once
// and open without the first read's grace: nearly all that is left is
// work, and the in-process instruments' own work (copies, check values,
// eight times over) shares the machine's cores with the program's, which
// real instruments do not; that time is a comparison, not the goal.
//
// Resident memory: the virtual instruments live in this process and hold
// their flash and RAM (8 MiB each) from the start, so the growth is taken
// from the resident size with the instruments plugged in and nothing of the
// program's yet (factory, ports, engines) to the peak of the run. It still
// holds what the instruments add in the run: their records of messages and
// their threads' stacks.
//
// The GUI thread's cost per block is its processor time from the first
// StartUpdate to the last end over the data blocks sent: the whole run's
// work on that thread (versions, erase, restarts), not the blocks' alone,
// and none of its waits.
//
// What held eight back when this was written (release build, shared 2-core
// machine, the program's limits): one alone ~0.61-0.66 s, eight ~1.8 s.
// Two waits block the GUI thread, so eight instruments take them one after
// the other: the transfer client's 50 ms pause after the erase (eight
// "Sending update..." 50 ms apart) and the manager's 50 ms grace for the
// first read inside each open (twice per update, after each restart).
// With both taken out in a trial, eight took 0.58 s beside 0.51 s (1.14x).
// With the quick limits, one ~62 ms and eight ~470 ms, of which the eight
// pauses after the erase are 400 ms; without them 10 ms and 46 ms, the
// in-process instruments' work on two cores. Resident growth ~0.4-0.5 MB
// per instrument after the first; the GUI thread ~120-150 us per block and
// instrument with eight beside ~200-250 us alone (its fixed work shared).
//
// Later (release build, shared 2-core machine, medians of 3 rounds, the
// program's limits, 64 slots, identification on workers; two runs): one
// alone ~0.56 s, eight 0.57-0.59 s (1.03-1.07x; quick scan 60-64 ms and
// 87-102 ms); eight with the slow neighbour 0.61-0.62 s beside 0.59-0.60 s
// without (1.02-1.05x); 32 at once 0.62-0.75 s beside 0.56 s (1.11-1.35x,
// with the machine's load). Resident growth per instrument after the first
// 0.46 MB (eight), 0.47 MB (32; 15 MB for the run of 32). GUI thread per
// block and instrument 124-141 us with eight, 162-190 us with 32, beside
// 255-312 us alone.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "common/ConsoleLoop.h"
#include "common/ShortRun.h"
#include "common/Figures.h"
#include "common/LoopUntil.h"
#include "common/ResidentMemory.h"
#include "common/RunFailure.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "sim/direct/DirectBus.h"
#include "sim/direct/DirectInstrument.h"
#include "update/Product.h"
#include "update/UpdateEngine.h"
#include "update/UpdateObserver.h"

namespace {

using Bench::Median;
using Bench::ResetPeak;
using Bench::RunLoopUntil;
using Bench::StatusKiB;
using Clock = std::chrono::steady_clock;

constexpr int kMany = 8;
constexpr int kRow = 32;  // a long row of hubs
constexpr int kRounds = 3;  // one alone and eight at once, each round
constexpr double kRatioLimit = 1.25;  // eight at once beside one alone
constexpr double kRowRatioLimit = 2;  // 32 at once beside one alone, on two cores
constexpr double kNeighbourLimit = 1.1;  // eight with a slow neighbour beside eight without
constexpr double kGrowthLimitMB = 2;  // per instrument after the first
// The command line's table: room for a row of hubs and a neighbour.
constexpr int kSlots = 64;
// Each control request of the slow neighbour, as a unit with faulty USB
// firmware answers them.
constexpr int kNeighbourControlDelayMs = 800;
constexpr std::uint32_t kBlockSize = 49152 - 22;

// One instrument's run as its engine tells it.
class RunWatch : public CUpdateObserverBase {
public:
    void ReadyChanged(bool enable) override { ready = enable; }
    void TextShown(const CShownText& text) override { last = text.English(); }
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override
    {
        ended = true;
        verified = outcome == UpdateOutcome::Verified;
        last = text.English();
        end = Clock::now();
    }

    bool ready = false;
    bool ended = false;
    bool verified = false;
    wxString last;
    Clock::time_point end;
};

// One instrument on the bench: the virtual instrument, and the program's
// port and engine for it.
struct Station {
    std::unique_ptr<Sim::CDirectInstrument> instrument;
    wxEvtHandler window;  // the port's events end here, as in a front end
    RunWatch watch;
    std::unique_ptr<Orbo::Port::CPortUSB> port;
    std::unique_ptr<CUpdateEngine> engine;
};

// Everything of one run, taken down in the window's order whichever way the
// run ends: engines and ports, the factory, then the instruments.
struct BenchRun {
    ~BenchRun()
    {
        for (auto& station : stations) {
            station->engine.reset();
            station->port.reset();
        }
        factory.reset();
        stations.clear();
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }

    Sim::CDirectBus bus;  // outlives everything on it
    wxEvtHandler factoryTarget;
    std::unique_ptr<Orbo::USB::CFactory> factory;
    std::vector<std::unique_ptr<Station>> stations;
    // Identified only: no port takes it. Goes after the factory, whose
    // identification workers may be inside one of its slow requests.
    std::unique_ptr<Sim::CDirectInstrument> neighbour;
};

// Distinct serial numbers, as a row of instruments has: "F5-100001"...
std::string Serial(int index)
{
    char serial[16];
    std::snprintf(serial, sizeof serial, "F5-1%05d", index + 1);
    return serial;
}

using Bench::Fail;
using Bench::Ms;

// Processor time of the calling thread.
Clock::duration ThreadCpu()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// What one update of `count` instruments at once took.
struct Result {
    bool ok = false;
    std::string failure;
    double ms = NAN;           // StartUpdate of the first to the end of the last
    double growthMB = NAN;     // resident peak of the run beyond the instruments alone
    double guiCpuMs = NAN;     // this thread's processor time over the same span
};

// With slowNeighbour, an instrument whose control requests take 0.8 s each
// is plugged in right after the presses, while the others run: it is only
// identified (some twenty requests), never updated.
Result UpdateAtOnce(int count, const Orbo::Platform::ResourceBytes& container,
                    const Orbo::USB::UsbManTimings& timings, bool slowNeighbour = false)
{
    Result result;
    const auto* data = container.data();
    const auto size = static_cast<std::uint32_t>(container.size());
    BenchRun bench;
    auto& stations = bench.stations;
    for (int i = 0; i < count; ++i) {
        auto station = std::make_unique<Station>();
        Sim::InstrumentSettings settings;
        settings.serial = Serial(i);
        settings.name = "fennik" + std::to_string(i + 1);
        station->instrument = std::make_unique<Sim::CDirectInstrument>(bench.bus, settings);
        if (station->instrument->Plug() != 0) {
            result.failure = "instrument " + settings.serial + " could not plug in";
            return result;
        }
        stations.push_back(std::move(station));
    }
    // The instruments alone: what the program adds is measured from here,
    // with the heap that earlier runs freed given back, so that this run's
    // use of it counts.
    malloc_trim(0);
    if (!ResetPeak()) {
        result.failure = "cannot reset the peak resident size";
        return result;
    }
    const long baseKiB = StatusKiB("VmRSS");

    bench.factory = std::make_unique<Orbo::USB::CFactory>(&bench.factoryTarget, -1, bench.bus.CreateDriver(),
                                                          timings, kSlots);
    for (int i = 0; i < count; ++i) {
        Station& station = *stations[i];
        Orbo::USB::DeviceFilter filter(kFennikProductId, kFennikMainUnitKind);
        filter.serial = Serial(i);
        station.port =
            std::make_unique<Orbo::Port::CPortUSB>(bench.factory.get(), filter, &station.window, false);
        station.engine = std::make_unique<CUpdateEngine>(&station.watch, station.port.get());
        if (!station.engine->ValidateResource(data, size)) {
            result.failure = "the engine refused the container: " + station.watch.last.ToStdString();
            return result;
        }
    }
    const auto allReady = [&] {
        return std::all_of(stations.begin(), stations.end(), [](const auto& s) { return s->watch.ready; });
    };
    if (!RunLoopUntil(allReady, std::chrono::seconds(60))) {
        result.failure = "not every instrument was ready";
        return result;
    }

    // The press of "Update" on every station, one right after the other.
    const auto cpuStart = ThreadCpu();
    const auto start = Clock::now();
    for (auto& station : stations) {
        station->watch.ready = false;  // the window disables the button on the press
        station->watch.ended = false;
        if (!station->engine->StartUpdate(data, size)) {
            result.failure = "an update did not start: " + station->watch.last.ToStdString();
            return result;
        }
    }
    if (slowNeighbour) {
        Sim::InstrumentSettings settings;
        settings.serial = "F5-SLOW";
        settings.name = "slow";
        settings.controlDelayMs = kNeighbourControlDelayMs;
        bench.neighbour = std::make_unique<Sim::CDirectInstrument>(bench.bus, settings);
        if (bench.neighbour->Plug() != 0) {
            result.failure = "the slow neighbour could not plug in";
            return result;
        }
    }
    const auto allEnded = [&] {
        return std::all_of(stations.begin(), stations.end(), [](const auto& s) { return s->watch.ended; });
    };
    const bool settled = RunLoopUntil(allEnded, std::chrono::seconds(300));
    const auto cpuEnd = ThreadCpu();
    const long peakKiB = StatusKiB("VmHWM");
    Clock::time_point last = start;
    for (int i = 0; i < count; ++i) {
        const Station& station = *stations[i];
        const std::string serial = Serial(i);
        if (!station.watch.verified) {
            result.failure = "instrument " + serial + (settled ? " did not end verified: " : " did not end: ") +
                             station.watch.last.ToStdString();
            return result;
        }
        const std::vector<std::uint8_t> flash = station.instrument->Flash();
        if (flash.size() < container.size() || !std::equal(container.begin(), container.end(), flash.begin())) {
            result.failure = "instrument " + serial + " ended verified but its flash does not hold the container";
            return result;
        }
        last = std::max(last, station.watch.end);
    }
    result.ms = Ms(last - start);
    result.guiCpuMs = Ms(cpuEnd - cpuStart);
    result.growthMB = (peakKiB - baseKiB) * 1024.0 / 1e6;
    result.ok = true;
    return result;
}

// range(0): 0 the program's limits of the manager, 1 the tests' quick ones.
// Each iteration updates one instrument alone and then eight at once; the
// iteration's time is the eight's.
void EightAtOnce(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    Orbo::USB::UsbManTimings timings;
    if (state.range(0) == 1) {
        using namespace std::chrono_literals;
        timings.scanDelay = 1ms;
        timings.resumeScanPeriod = 20ms;
        timings.firstReadGrace = 0ms;
        timings.wakeUpWait = 0ms;
    }
    const double blocks = std::ceil(double(container->size()) / kBlockSize);
    std::vector<double> oneMs, manyMs, ratios, growthPerInstrument, oneUsPerBlock, manyUsPerBlock;
    std::vector<double> oneGrowth, manyGrowth;
    // The process's first update carries its one-time costs (first scan,
    // static tables, the allocator's arenas); it is not a round.
    const Result first = UpdateAtOnce(1, *container, timings);
    if (!first.ok) {
        Fail(state, "the first update: " + first.failure);
        return;
    }
    for (auto _ : state) {
        const Result one = UpdateAtOnce(1, *container, timings);
        if (!one.ok) {
            Fail(state, "one alone: " + one.failure);
            break;
        }
        const Result many = UpdateAtOnce(kMany, *container, timings);
        if (!many.ok) {
            Fail(state, std::to_string(kMany) + " at once: " + many.failure);
            break;
        }
        state.SetIterationTime(many.ms / 1000);
        oneMs.push_back(one.ms);
        manyMs.push_back(many.ms);
        ratios.push_back(many.ms / one.ms);
        oneGrowth.push_back(one.growthMB);
        manyGrowth.push_back(many.growthMB);
        growthPerInstrument.push_back((many.growthMB - one.growthMB) / (kMany - 1));
        oneUsPerBlock.push_back(one.guiCpuMs * 1000 / blocks);
        manyUsPerBlock.push_back(many.guiCpuMs * 1000 / (blocks * kMany));
    }
    state.counters["one_ms"] = Median(oneMs);
    state.counters["eight_ms"] = Median(manyMs);
    state.counters["ratio_8_vs_1"] = Median(ratios);
    state.counters["ratio_limit"] = kRatioLimit;
    state.counters["rss_one_MB"] = Median(oneGrowth);
    state.counters["rss_eight_MB"] = Median(manyGrowth);
    state.counters["rss_per_more_MB"] = Median(growthPerInstrument);
    state.counters["gui_us_blk_one"] = Median(oneUsPerBlock);
    state.counters["gui_us_blk_eight"] = Median(manyUsPerBlock);
    state.counters["blocks"] = blocks;
}

// Each iteration updates eight at once without and then with the slow
// neighbour; the iteration's time is the eight's with it. The program's
// limits of the manager.
void SlowNeighbour(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    const Orbo::USB::UsbManTimings timings;
    std::vector<double> withoutMs, withMs, ratios;
    for (auto _ : state) {
        const Result without = UpdateAtOnce(kMany, *container, timings);
        if (!without.ok) {
            Fail(state, std::to_string(kMany) + " at once: " + without.failure);
            break;
        }
        const Result with = UpdateAtOnce(kMany, *container, timings, true);
        if (!with.ok) {
            Fail(state, std::to_string(kMany) + " at once with a slow neighbour: " + with.failure);
            break;
        }
        state.SetIterationTime(with.ms / 1000);
        withoutMs.push_back(without.ms);
        withMs.push_back(with.ms);
        ratios.push_back(with.ms / without.ms);
    }
    state.counters["without_ms"] = Median(withoutMs);
    state.counters["with_ms"] = Median(withMs);
    state.counters["ratio"] = Median(ratios);
}

// Each iteration updates one instrument alone and then 32 at once, with the
// program's limits; the iteration's time is the 32's.
void RowAtOnce(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    const Orbo::USB::UsbManTimings timings;
    const double blocks = std::ceil(double(container->size()) / kBlockSize);
    std::vector<double> oneMs, rowMs, ratios, growthPerInstrument, oneUsPerBlock, rowUsPerBlock, rowGrowth;
    for (auto _ : state) {
        const Result one = UpdateAtOnce(1, *container, timings);
        if (!one.ok) {
            Fail(state, "one alone: " + one.failure);
            break;
        }
        const Result row = UpdateAtOnce(kRow, *container, timings);
        if (!row.ok) {
            Fail(state, std::to_string(kRow) + " at once: " + row.failure);
            break;
        }
        state.SetIterationTime(row.ms / 1000);
        oneMs.push_back(one.ms);
        rowMs.push_back(row.ms);
        ratios.push_back(row.ms / one.ms);
        rowGrowth.push_back(row.growthMB);
        growthPerInstrument.push_back((row.growthMB - one.growthMB) / (kRow - 1));
        oneUsPerBlock.push_back(one.guiCpuMs * 1000 / blocks);
        rowUsPerBlock.push_back(row.guiCpuMs * 1000 / (blocks * kRow));
    }
    state.counters["one_ms"] = Median(oneMs);
    state.counters["row_ms"] = Median(rowMs);
    state.counters["ratio"] = Median(ratios);
    state.counters["rss_row_MB"] = Median(rowGrowth);
    state.counters["rss_per_more_MB"] = Median(growthPerInstrument);
    state.counters["gui_us_blk_one"] = Median(oneUsPerBlock);
    state.counters["gui_us_blk_row"] = Median(rowUsPerBlock);
}

void PrintFigures(const Bench::CFigureReporter& runs, int rounds)
{
    using Bench::PrintFigure;
    using Bench::Want;
    const std::string program = "EightAtOnce/0/iterations:" + std::to_string(rounds) + "/manual_time";
    const std::string quick = "EightAtOnce/1/iterations:" + std::to_string(rounds) + "/manual_time";
    std::printf("\nFigures (medians of %d rounds, each one instrument alone and then %d at once, "
                "StartUpdate to the last verified end):\n",
                rounds, kMany);
    PrintFigure("8 at once beside 1 alone, program's scan", runs.Counter(program, "eight_ms"),
                runs.Counter(program, "one_ms"), "ms", Want::AtMost, kRatioLimit);
    Bench::PrintComparison("8 at once beside 1 alone, quick scan", runs.Counter(quick, "eight_ms"),
                           runs.Counter(quick, "one_ms"), "ms");
    PrintFigure("RSS growth per instrument after the first", runs.Counter(program, "rss_per_more_MB"),
                kGrowthLimitMB, "MB", Want::AtMost, 1);
    Bench::PrintComparison("GUI thread per block and instrument, 8 beside 1",
                           runs.Counter(program, "gui_us_blk_eight"), runs.Counter(program, "gui_us_blk_one"),
                           "us");
    Bench::PrintComparison("same, quick scan", runs.Counter(quick, "gui_us_blk_eight"),
                           runs.Counter(quick, "gui_us_blk_one"), "us");
    char line[240];
    std::snprintf(line, sizeof line,
                  "ratio of medians above; median of the rounds' own ratios: %.3f program's scan "
                  "(limit %.2f), %.3f quick scan (the in-process instruments' work shares the cores)",
                  runs.Counter(program, "ratio_8_vs_1"), kRatioLimit, runs.Counter(quick, "ratio_8_vs_1"));
    Bench::PrintNote(line);
    std::snprintf(line, sizeof line,
                  "resident growth of a run beyond the instruments alone: %.1f MB for 1, %.1f MB for %d "
                  "(includes the instruments' records and thread stacks)",
                  runs.Counter(program, "rss_one_MB"), runs.Counter(program, "rss_eight_MB"), kMany);
    Bench::PrintNote(line);
    std::snprintf(line, sizeof line,
                  "GUI thread: its processor time from StartUpdate to the last end over %.0f data "
                  "blocks per instrument (the whole run's work, not only the blocks')",
                  runs.Counter(program, "blocks"));
    Bench::PrintNote(line);

    const std::string slow = "SlowNeighbour/iterations:" + std::to_string(rounds) + "/manual_time";
    const std::string row = "RowAtOnce/iterations:" + std::to_string(rounds) + "/manual_time";
    PrintFigure("8 at once with a slow neighbour beside without", runs.Counter(slow, "with_ms"),
                runs.Counter(slow, "without_ms"), "ms", Want::AtMost, kNeighbourLimit);
    PrintFigure("32 at once beside 1 alone, program's scan", runs.Counter(row, "row_ms"),
                runs.Counter(row, "one_ms"), "ms", Want::AtMost, kRowRatioLimit);
    PrintFigure("RSS growth per instrument after the first, 32", runs.Counter(row, "rss_per_more_MB"),
                kGrowthLimitMB, "MB", Want::AtMost, 1);
    PrintFigure("GUI thread per block and instrument, 32 beside 1", runs.Counter(row, "gui_us_blk_row"),
                runs.Counter(row, "gui_us_blk_one"), "us", Want::AtMost, 1);
    std::snprintf(line, sizeof line,
                  "median of the rounds' own ratios: %.3f with the slow neighbour (limit %.2f; its control "
                  "requests %d ms each, plugged in right after the presses), %.3f for 32 (limit %.2f)",
                  runs.Counter(slow, "ratio"), kNeighbourLimit, kNeighbourControlDelayMs,
                  runs.Counter(row, "ratio"), kRowRatioLimit);
    Bench::PrintNote(line);
    std::snprintf(line, sizeof line, "resident growth of a run of 32 beyond the instruments alone: %.1f MB",
                  runs.Counter(row, "rss_row_MB"));
    Bench::PrintNote(line);
}

}  // namespace

int main(int argc, char** argv)
{
    const Bench::CConsoleLoop loop;
    if (!loop.IsOk())
        return 1;
    const int rounds = Bench::IsShortRun(argc, argv) ? 1 : kRounds;
    benchmark::RegisterBenchmark("EightAtOnce", EightAtOnce)
        ->Arg(0)
        ->Arg(1)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(rounds);
    benchmark::RegisterBenchmark("SlowNeighbour", SlowNeighbour)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(rounds);
    benchmark::RegisterBenchmark("RowAtOnce", RowAtOnce)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(rounds);
    benchmark::Initialize(&argc, argv);
    Bench::CFigureReporter runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    wxEventLoopBase::SetActive(nullptr);
    PrintFigures(runs, rounds);
    return Bench::RunFailed() ? 1 : 0;
}
