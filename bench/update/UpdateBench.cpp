// A whole update of the carried container against the virtual Fennik 5 in
// this process (no reboot or erase delays), through engine, transfer client,
// port, manager and virtual bus, without a window; and beside it the link
// limit of the virtual bus for the same data frames, through the driver
// layer alone. Figures: the data phase ("Sending update..." to
// "Restarting...") and the whole run (button to "Update completed
// successfully.").

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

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

void WholeUpdate(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    double dataMs = 0, wholeMs = 0;
    for (auto _ : state) {
        BusFolder bus;
        Sim::CVirtualInstrument instrument(bus.path);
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
        const auto start = Clock::now();
        engine->StartUpdate(container->data(), static_cast<std::uint32_t>(container->size()));
        if (!RunLoopUntil([&] { return done || !engine->IsBusy(); }, std::chrono::seconds(120)) ||
            !done) {
            Fail(state, "the update did not complete: " + progress.last.ToStdString());
            break;
        }
        const auto end = Clock::now();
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
                const Completion completion = queue.Wait();
                if (completion.operation == Operation::Read)
                    driver.StartRead(handle, readBuffer.data(), readBuffer.size());
            }
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["frames"] = static_cast<double>(frames);
    driver.Close(handle);
}

BENCHMARK(WholeUpdate)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(LinkLimit)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    std::unique_ptr<wxEventLoopBase> loop(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase::SetActive(loop.get());
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    wxEventLoopBase::SetActive(nullptr);
    return g_failed ? 1 : 0;
}
