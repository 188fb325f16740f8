// A whole update of the carried container against the virtual Fennik 5 in
// this process (no reboot or erase delays), through engine, transfer client,
// port, manager and virtual bus, without a window; and beside it the link
// limit of the virtual bus for the same data frames, through the driver
// layer alone. Figures: the data phase ("Sending update..." to
// "Restarting...") and the whole run (button to "Update completed
// successfully."), with and without the instrument's display; and the
// resident memory when ready (idle) beside its peak during the update.
//
// Where the time of a block goes (one run on the shared 2-core machine,
// release): the link carries a data frame and its answer in ~50 us; the
// stack adds the hops between threads (device reader -> completion thread
// -> toolkit event -> GUI thread) and a copy of every received frame into
// its event, ~70 us a round trip (bench_usb_stack). With the display, each
// acknowledged block is followed by a progress frame: the next block's
// write waits for that write's completion (a condition variable of the
// slot; a 1 ms poll there once cost half the data phase), ~55 us a block.
// The program's own work per block (CRC both ways, copies) is ~12 us
// (bench_talq). What is left is the thread hops and the event copy.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "common/Figures.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/instrument/VirtualInstrument.h"
#include "sim/vusb/VirtualDevice.h"
#include "update/Progress.h"
#include "update/UpdateEngine.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace Orbo::USB::Driver;

constexpr std::uint32_t kFrameSize = 49152;  // a full CReqXfrData frame
constexpr std::uint32_t kBlockSize = kFrameSize - 22;
constexpr std::size_t kAckSize = 22;         // a CAckXfrData frame

// Takes the time of the two texts that bound the data phase.
class TimedProgress : public IProgress {
public:
    void SetProgress(int) override {}
    void ShowMessage(const wxString& text) override
    {
        if (text == "Sending update...")
            dataStart = Clock::now();
        else if (text == "Restarting...")
            dataEnd = Clock::now();
        last = text;
    }
    void SetStatus(const wxString& text) override { last = text; }
    void SetVersionText(const wxString&) override {}
    void EnableUpdateButton(bool enable) override { ready = enable; }
    void SetInstrumentInfo(const wxString&) override {}

    Clock::time_point dataStart, dataEnd;
    wxString last;
    bool ready = false;
};

// A bus folder of the benchmark's own, removed at the end.
struct BusFolder {
    BusFolder()
    {
        char pattern[] = "/tmp/fennik5-bench-XXXXXX";
        path = mkdtemp(pattern);
    }
    ~BusFolder() { std::filesystem::remove_all(path); }
    std::string path;
};

template <typename Done>
bool RunLoopUntil(Done done, std::chrono::seconds limit)
{
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const auto deadline = Clock::now() + limit;
    while (!done()) {
        if (Clock::now() > deadline)
            return false;
        loop->DispatchTimeout(10);
        wxAppConsole::GetInstance()->ProcessPendingEvents();
    }
    return true;
}

// A benchmark that cannot set itself up fails the run, not just its line.
bool g_failed = false;

void Fail(benchmark::State& state, const std::string& why)
{
    g_failed = true;
    state.SkipWithError(why.c_str());
}

double Ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// A line of /proc/self/status in KiB ("VmRSS", "VmHWM"); -1 if missing.
long StatusKiB(const char* field)
{
    std::ifstream status("/proc/self/status");
    const std::string prefix = std::string(field) + ":";
    for (std::string line; std::getline(status, line);)
        if (line.compare(0, prefix.size(), prefix) == 0)
            return std::stol(line.substr(prefix.size()));
    return -1;
}

// Starts the peak (VmHWM) again from the present resident size.
bool ResetPeak()
{
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return bool(clear);
}

// range(0): 1 with the instrument's display (the usual instrument), 0 without.
void WholeUpdate(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    Sim::InstrumentSettings settings;
    if (state.range(0) == 0)
        settings.uiVersion.reset();
    double dataMs = 0, wholeMs = 0;
    long idleKiB = 0, peakKiB = 0;
    for (auto _ : state) {
        BusFolder bus;
        Sim::CVirtualInstrument instrument(bus.path, settings);
        instrument.Plug();
        wxEvtHandler window;
        TimedProgress progress;
        bool done = false;
        auto factory = std::make_unique<Orbo::USB::CFactory>(&window, -1, bus.path);
        auto port = std::make_unique<Orbo::Port::CPortUSB>(
            factory.get(), Orbo::USB::DeviceFilter(45, 0), &window, false);
        auto engine = std::make_unique<CUpdateEngine>(&progress, port.get(), [&] { done = true; });
        engine->ValidateResource(container->data(), static_cast<std::uint32_t>(container->size()));
        if (!RunLoopUntil([&] { return progress.ready; }, std::chrono::seconds(30))) {
            Fail(state, "the instrument was not ready");
            break;
        }
        // Idle: connected, versions read, the container in memory.
        if (!ResetPeak()) {
            Fail(state, "cannot reset the peak resident size");
            break;
        }
        idleKiB = std::max(idleKiB, StatusKiB("VmRSS"));
        const auto start = Clock::now();
        engine->StartUpdate(container->data(), static_cast<std::uint32_t>(container->size()));
        if (!RunLoopUntil([&] { return done || !engine->IsBusy(); }, std::chrono::seconds(120)) ||
            !done) {
            Fail(state, "the update did not complete: " + progress.last.ToStdString());
            break;
        }
        const auto end = Clock::now();
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM"));
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        dataMs += Ms(progress.dataEnd - progress.dataStart);
        wholeMs += Ms(end - start);
        engine.reset();
        port.reset();
        factory.reset();
    }
    const double n = static_cast<double>(state.iterations());
    state.counters["data_phase_ms"] = dataMs / n;
    state.counters["whole_run_ms"] = wholeMs / n;
    state.counters["data_MiB_per_s"] =
        container->size() / (1024.0 * 1024.0) / (dataMs / n / 1000.0);
    state.counters["idle_rss_MiB"] = idleKiB / 1024.0;
    state.counters["peak_rss_MiB"] = peakKiB / 1024.0;
}

// The same data frames and acknowledgements through the driver layer alone,
// one at a time: what the virtual bus allows for the data phase (its time
// per iteration is the data phase at the link limit).
void LinkLimit(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    const std::size_t frames = (container->size() + kBlockSize - 1) / kBlockSize;
    BusFolder bus;
    VUsb::CVirtualDevice device(bus.path, 1, "link");
    const std::vector<std::uint8_t> ack(kAckSize, 0x5A);
    device.SetBulkOutHandler(
        [&](const std::uint8_t*, std::size_t) { device.SendBulkIn(ack.data(), ack.size()); });
    device.Plug();
    CVirtualBusDriver driver(bus.path);
    CCompletionQueue queue;
    Handle handle = InvalidHandle;
    if (driver.Open(device.Path(), Access::Data, handle) != 0 ||
        driver.Associate(handle, queue, 0) != 0) {
        Fail(state, "cannot open the virtual device");
        return;
    }
    std::vector<std::uint8_t> frame(kFrameSize, 0xA5), readBuffer(MaxTransferSize);
    driver.StartRead(handle, readBuffer.data(), readBuffer.size());
    for (auto _ : state) {
        const auto start = Clock::now();
        for (std::size_t f = 0; f < frames; ++f) {
            driver.StartWrite(handle, frame.data(), frame.size());
            for (int ended = 0; ended < 2; ++ended) {
                Completion completion;
                if (!queue.WaitFor(completion, std::chrono::seconds(10)) || completion.error) {
                    Fail(state, "a transfer failed or did not end within 10 s");
                    driver.Close(handle);
                    return;
                }
                if (completion.operation == Operation::Read)
                    driver.StartRead(handle, readBuffer.data(), readBuffer.size());
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["frames"] = static_cast<double>(frames);
    driver.Close(handle);
}

BENCHMARK(WholeUpdate)->Arg(1)->Arg(0)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(LinkLimit)->UseManualTime()->Unit(benchmark::kMillisecond);

void PrintFigures(const Bench::CFigureReporter& runs)
{
    using Bench::PrintFigure;
    using Bench::Want;
    const char* whole = "WholeUpdate/1/iterations:2/manual_time";
    const char* bare = "WholeUpdate/0/iterations:2/manual_time";
    const double linkMs = runs.Seconds("LinkLimit/manual_time") * 1000;
    const double dataMs = runs.Counter(whole, "data_phase_ms");
    const double bareMs = runs.Counter(bare, "data_phase_ms");
    const double frames = runs.Counter("LinkLimit/manual_time", "frames");
    std::printf("\nFigures (the data phase's speed as link limit / data phase):\n");
    PrintFigure("link limit beside data phase, display", linkMs, dataMs, "ms", Want::AtLeast, 0.8);
    PrintFigure("link limit beside data phase, no display", linkMs, bareMs, "ms", Want::AtLeast, 0.8);
    const double idle = runs.Counter(whole, "idle_rss_MiB");
    PrintFigure("peak RSS in the update beside idle + 3 MiB", runs.Counter(whole, "peak_rss_MiB"),
                idle + 3, "MiB", Want::AtMost, 1);
    char line[200];
    std::snprintf(line, sizeof line,
                  "idle %.1f MiB; per block: link %.0f us, whole stack %.0f us, of which the "
                  "display's progress frame %.0f us",
                  idle, linkMs * 1000 / frames, dataMs * 1000 / frames,
                  (dataMs - bareMs) * 1000 / frames);
    Bench::PrintNote(line);
    Bench::PrintNote("hops per block: see the head of UpdateBench.cpp (thread hops, the event "
                     "copy, the wait for the progress frame's write)");
}

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase::SetActive(loop.get());
    benchmark::Initialize(&argc, argv);
    Bench::CFigureReporter runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    wxEventLoopBase::SetActive(nullptr);
    PrintFigures(runs);
    return g_failed ? 1 : 0;
}
