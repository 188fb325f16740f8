// A station that runs all day: 500 virtual Fennik 5s through one device
// factory in sequence on the in-process bus, a few at a time, as the
// command line's `--watch` takes them: each is plugged in, gets a port that
// follows it by its serial number and an engine, is updated, and once
// verified its engine and port go and it is unplugged, and the next takes
// its place. What an instrument costs must be given back when it ends, so
// that the last costs what the first did.
//
// Figures, each at a point where the station holds no instrument (it lets
// the running ones end there before it takes more): the resident memory
// after the last beside after the tenth part (the 50th of 500), goal within
// 2 MB; the open file descriptors at the same two points, goal equal; and
// the time per instrument, plug to verified end, over the last tenth beside
// the first, goal flat (at most 1.1x).
//
// The tests' quick limits of the manager: the soak is about what is kept,
// not about the scan's pace, and they keep it to seconds.
//
// `--instruments=N` (or FENNIK_SOAK_INSTRUMENTS) sets the count, 500 by
// default; a short run (--benchmark_min_time below half a second, as the
// smoke run asks) takes 20.
//
// Measured when this was written (release build, shared 2-core machine):
// 500 instruments in 12 s; resident size 11.6-11.7 MB after the 50th,
// +0.23-0.34 MB after the last (1000 instruments: +0.27 MB, so nothing
// grows with the count); 75 open descriptors at both; 100-105 ms per
// instrument over the first 50, 72-86 ms over the last 50 (0.72-0.82x:
// the first carry the process's one-time costs).

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numeric>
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

using Bench::Fail;
using Bench::Ms;
using Bench::RunLoopUntil;
using Bench::StatusKiB;
using Clock = std::chrono::steady_clock;

constexpr int kDefaultCount = 500;
constexpr int kShortCount = 20;
constexpr int kAtOnce = 4;  // a few at a time
constexpr int kSlots = 64;  // the command line's table
constexpr double kMemoryLimitMB = 2;
constexpr double kFlatLimit = 1.1;

int g_count = kDefaultCount;

class RunWatch : public CUpdateObserverBase {
public:
    void ReadyChanged(bool enable) override { ready = enable; }
    void TextShown(const CShownText& text) override { last = text.English(); }
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override
    {
        ended = true;
        verified = outcome == UpdateOutcome::Verified;
        last = text.English();
    }

    bool ready = false;
    bool started = false;
    bool ended = false;
    bool verified = false;
    wxString last;
};

// One instrument at the station, from its plug to its release.
struct Place {
    std::unique_ptr<Sim::CDirectInstrument> instrument;
    wxEvtHandler window;
    RunWatch watch;
    std::unique_ptr<Orbo::Port::CPortUSB> port;
    std::unique_ptr<CUpdateEngine> engine;
    std::string serial;
    Clock::time_point plugged;
};

std::string Serial(int index)
{
    char serial[16];
    std::snprintf(serial, sizeof serial, "F5-2%05d", index + 1);
    return serial;
}

long OpenFds()
{
    long count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++count;
    return count;
}

// The station's state where it holds no instrument: the heap that ended
// instruments freed given back first, so that only what is kept counts.
struct Mark {
    long rssKiB = -1;
    long fds = -1;
};

Mark TakeMark()
{
    malloc_trim(0);
    return Mark{StatusKiB("VmRSS"), OpenFds()};
}

class CStation {
public:
    CStation(const Orbo::Platform::ResourceBytes& container, const Orbo::USB::UsbManTimings& timings)
        : m_container(container)
    {
        m_factory = std::make_unique<Orbo::USB::CFactory>(&m_factoryTarget, -1, m_bus.CreateDriver(), timings,
                                                          kSlots);
    }

    ~CStation()
    {
        for (auto& place : m_places)
            Release(*place);
        m_places.clear();
        m_factory.reset();
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }

    // Takes instruments [from, to), kAtOnce at a time, until each has
    // ended verified and been released; "" or what went wrong.
    std::string Run(int from, int to, std::vector<double>& msPerInstrument)
    {
        int next = from;
        while (next < to || !m_places.empty()) {
            while (next < to && int(m_places.size()) < kAtOnce)
                if (std::string failure = Take(next++); !failure.empty())
                    return failure;
            const auto progress = [&] {
                return std::any_of(m_places.begin(), m_places.end(), [](const auto& p) {
                    return (p->watch.ready && !p->watch.started) || p->watch.ended;
                });
            };
            if (!RunLoopUntil(progress, std::chrono::seconds(120)))
                return "no instrument moved on for 120 s";
            for (auto it = m_places.begin(); it != m_places.end();) {
                Place& place = **it;
                if (place.watch.ready && !place.watch.started) {
                    place.watch.started = true;
                    place.watch.ready = false;
                    const auto size = static_cast<std::uint32_t>(m_container.size());
                    if (!place.engine->StartUpdate(m_container.data(), size))
                        return place.serial + ": the update did not start: " + place.watch.last.ToStdString();
                }
                if (!place.watch.ended) {
                    ++it;
                    continue;
                }
                if (!place.watch.verified)
                    return place.serial + " did not end verified: " + place.watch.last.ToStdString();
                msPerInstrument.push_back(Ms(Clock::now() - place.plugged));
                Release(place);
                it = m_places.erase(it);
            }
        }
        return {};
    }

private:
    std::string Take(int index)
    {
        auto place = std::make_unique<Place>();
        place->serial = Serial(index);
        Sim::InstrumentSettings settings;
        settings.serial = place->serial;
        settings.name = "fennik" + std::to_string(index + 1);
        place->instrument = std::make_unique<Sim::CDirectInstrument>(m_bus, settings);
        place->plugged = Clock::now();
        if (place->instrument->Plug() != 0)
            return place->serial + " could not plug in";
        Orbo::USB::DeviceFilter filter(kFennikProductId, kFennikMainUnitKind);
        filter.serial = place->serial;
        place->port = std::make_unique<Orbo::Port::CPortUSB>(m_factory.get(), filter, &place->window, false);
        place->engine = std::make_unique<CUpdateEngine>(&place->watch, place->port.get());
        const auto size = static_cast<std::uint32_t>(m_container.size());
        if (!place->engine->ValidateResource(m_container.data(), size))
            return "the engine refused the container: " + place->watch.last.ToStdString();
        m_places.push_back(std::move(place));
        return {};
    }

    // As the station lets an instrument go: its engine and port, then the
    // instrument leaves the bus.
    static void Release(Place& place)
    {
        place.engine.reset();
        place.port.reset();
        place.instrument.reset();
    }

    const Orbo::Platform::ResourceBytes& m_container;
    Sim::CDirectBus m_bus;  // outlives everything on it
    wxEvtHandler m_factoryTarget;
    std::unique_ptr<Orbo::USB::CFactory> m_factory;
    std::vector<std::unique_ptr<Place>> m_places;
};

double Mean(const std::vector<double>& values, std::size_t from, std::size_t to)
{
    if (to <= from || to > values.size())
        return NAN;
    return std::accumulate(values.begin() + long(from), values.begin() + long(to), 0.0) / double(to - from);
}

void Soak(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    using namespace std::chrono_literals;
    Orbo::USB::UsbManTimings timings;
    timings.scanDelay = 1ms;
    timings.resumeScanPeriod = 20ms;
    timings.firstReadGrace = 0ms;
    timings.wakeUpWait = 0ms;
    const int tenth = std::max(1, g_count / 10);
    for (auto _ : state) {
        std::vector<double> ms;
        CStation station(*container, timings);
        const auto start = Clock::now();
        if (std::string failure = station.Run(0, tenth, ms); !failure.empty()) {
            Fail(state, failure);
            return;
        }
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        const Mark early = TakeMark();
        if (std::string failure = station.Run(tenth, g_count, ms); !failure.empty()) {
            Fail(state, failure);
            return;
        }
        wxAppConsole::GetInstance()->ProcessPendingEvents();
        const Mark last = TakeMark();
        state.SetIterationTime(Ms(Clock::now() - start) / 1000);
        if (early.rssKiB < 0 || early.fds < 0) {
            Fail(state, "cannot read the resident size or the open descriptors");
            return;
        }
        const std::size_t n = ms.size();
        state.counters["instruments"] = double(n);
        state.counters["tenth"] = tenth;
        state.counters["rss_early_MB"] = early.rssKiB * 1024.0 / 1e6;
        state.counters["rss_last_MB"] = last.rssKiB * 1024.0 / 1e6;
        state.counters["fds_early"] = double(early.fds);
        state.counters["fds_last"] = double(last.fds);
        state.counters["ms_first"] = Mean(ms, 0, std::size_t(tenth));
        state.counters["ms_last"] = Mean(ms, n - std::size_t(tenth), n);
    }
}

// --instruments=N is the soak's own; Google Benchmark gets the rest. A
// short run takes kShortCount unless told.
void TakeCount(int& argc, char** argv)
{
    if (const char* env = std::getenv("FENNIK_SOAK_INSTRUMENTS"))
        g_count = std::atoi(env);
    bool told = std::getenv("FENNIK_SOAK_INSTRUMENTS") != nullptr;
    const std::string own = "--instruments=";
    bool shortRun = false;
    int kept = 1;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg.compare(0, own.size(), own) == 0) {
            g_count = std::atoi(arg.c_str() + own.size());
            told = true;
            continue;
        }
        if (Bench::IsShortRunArgument(arg))
            shortRun = true;
        argv[kept++] = argv[i];
    }
    argc = kept;
    if (shortRun && !told)
        g_count = kShortCount;
    g_count = std::max(g_count, 2);
}

void PrintFigures(const Bench::CFigureReporter& runs)
{
    using Bench::PrintFigure;
    using Bench::Want;
    const std::string name = "Soak/iterations:1/manual_time";
    const double tenth = runs.Counter(name, "tenth");
    std::printf("\nFigures (%.0f instruments through one station, %d at a time; marks after instrument %.0f "
                "and after the last, none plugged):\n",
                runs.Counter(name, "instruments"), kAtOnce, tenth);
    const double early = runs.Counter(name, "rss_early_MB");
    const double last = runs.Counter(name, "rss_last_MB");
    // The growth beside its limit: the ratio is the share of the limit used.
    PrintFigure("station RSS after the last minus after the tenth", last - early, kMemoryLimitMB, "MB",
                Want::AtMost, 1);
    PrintFigure("station open descriptors, last beside tenth", runs.Counter(name, "fds_last"),
                runs.Counter(name, "fds_early"), "fds", Want::AtMost, 1);
    PrintFigure("station time per instrument, last tenth/first", runs.Counter(name, "ms_last"),
                runs.Counter(name, "ms_first"), "ms", Want::AtMost, kFlatLimit);
    char line[200];
    std::snprintf(line, sizeof line, "station resident size %.1f MB after the tenth, %.1f MB after the last",
                  early, last);
    Bench::PrintNote(line);
}

}  // namespace

int main(int argc, char** argv)
{
    const Bench::CConsoleLoop loop;
    if (!loop.IsOk())
        return 1;
    TakeCount(argc, argv);
    benchmark::RegisterBenchmark("Soak", Soak)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
    benchmark::Initialize(&argc, argv);
    Bench::CFigureReporter runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    wxEventLoopBase::SetActive(nullptr);
    PrintFigures(runs);
    return Bench::RunFailed() ? 1 : 0;
}
