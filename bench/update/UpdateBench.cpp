// A whole update of the carried container against the virtual Fennik 5 in
// this process (no reboot or erase delays), through engine, transfer client,
// port, manager and virtual bus, without a window; and beside it the link
// limit of the virtual bus for the same frames, through the driver layer
// alone, run just before and just after each update's data phase so that
// both see the same load. Figures: the data phase ("Sending update..." to
// "Restarting...") beside the link limit, with and without the instrument's
// display (medians of the updates; the best of each beside them); the
// allocations per data block; the resident memory when ready (idle) beside
// its peak during the update. And the hop from a worker thread to the GUI
// thread on its own, as the stream hands a received frame over and as it
// did with toolkit events.
//
// Two link references for the run with the display. The fair one
// ("display frames", fair_link_ms) sends what that data phase sends: each
// data frame and its acknowledgement, and the display's progress frame
// (22 bytes, not acknowledged) after the transfer's begin and after each
// acknowledged block, every write waited for as the port does. The other
// ("data frames alone", link_ms, the figure kept from before) sends only
// the data frames and their acknowledgements, as the run without the
// display does; beside the display's run it leaves the progress frames'
// cost to the stack's side of the ratio.
//
// Where the time of a block goes: medians per block from a trace of the
// release build on the shared 2-core machine (load 10-13 from other builds;
// the trace itself is not part of this program). Per block the link takes
// ~35-40 us: the send of 48 KiB (~16-21 us, it wakes the device) and the
// acknowledgement back through the driver's I/O thread to the waiting thread
// (~13-19 us). The stack, ~75 us without the display:
// - the block's write, ~30-39 us: the link's send, the copy into the slot's
//   write buffer, and waking the completion thread to take the write's
//   completion, which the link's waiting thread does not need;
// - acknowledgement to the completion thread, ~17-24 us: the instrument's
//   own handling of the block (copy into its flash, CRC) and the hop through
//   the completion thread;
// - completion thread -> GUI thread, ~5-7 us: the one hop the link does not
//   have (the stream's queue and a watched event; GuiHop: ~2-6 us, no
//   allocation, where a toolkit event and the queued restart of the read
//   took ~8-10 us and five allocations; a write's completion that comes
//   while the GUI thread hands records on rides on the same wake-up);
// - the transfer client's work between acknowledgement and the next write
//   (copy, byte sum, CRC, reply timer), ~10-12 us.
// With the display, ~110 us: each acknowledged block is followed by a
// progress frame; its write (~14-20 us: a send, waking the instrument and
// the completion thread) and then the block's write waits until the
// completion thread has taken the progress frame's completion (~10-15 us).
// Every extra wake-up is also a chance to wait behind the machine's other
// work: the data phases with the display have stalls of 2-6 ms that the
// link's passes rarely have, hence the medians and the best runs.
// Receiving allocates nothing per message (tests/usb/ReceiveAllocationTest),
// and neither does the rest of a block (allocs_per_block, every text
// rendered in German as the window renders it). Beside the
// toolkit-event hand-over it replaced (same program, runs taking turns, load
// ~10): data phase medians 7.5-9.2 -> 5.4-6.2 ms with the display and
// 3.5-4.5 -> 2.8-3.7 ms without, best runs 3.7-5.2 -> 3.4-4.1 and
// 3.0-3.1 -> 2.5-2.7 ms; allocations per block 9.8 and 7.6 -> 0.

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "common/ConsoleLoop.h"
#include "common/AllocationCount.h"
#include "common/Figures.h"
#include "common/LoopUntil.h"
#include "common/ResidentMemory.h"
#include "common/RunFailure.h"
#include "orbo/platform/Resource.h"
#include "orbo/platform/Translations.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/LoopWake.h"
#include "orbo/usb/StreamEventQueue.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/instrument/VirtualInstrument.h"
#include "sim/vusb/VirtualDevice.h"
#include "update/UpdateObserver.h"
#include "update/UpdateEngine.h"

namespace {

using Bench::Median;
using Bench::ResetPeak;
using Bench::RunLoopUntil;
using Bench::StatusKiB;
using Clock = std::chrono::steady_clock;
using namespace Orbo::USB::Driver;

constexpr std::uint32_t kFrameSize = 49152;  // a full CReqXfrData frame
constexpr std::uint32_t kBlockSize = kFrameSize - 22;
constexpr std::size_t kAckSize = 22;         // a CAckXfrData frame
constexpr std::size_t kProgressSize = 22;    // a UI CReqProgress frame
constexpr int kUpdates = 7;                  // whole updates per variant

// Takes the time, and the allocations so far, at the two texts that bound
// the data phase, and runs a link pass just before and just after it.
// Renders every text in the person's language (German here) as the window
// does, so that a text rendered in the data phase counts in its figures.
class TimedProgress : public CUpdateObserverBase {
public:
    void TextShown(const CShownText& text) override
    {
        if (std::strcmp(text.Format(), "Sending update...") == 0) {
            linkBefore = linkPass();
            if (fairPass)
                fairBefore = fairPass();
            dataStart = Clock::now();
            allocationsAtStart = Bench::AllocationsSoFar();
        } else if (std::strcmp(text.Format(), "Restarting...") == 0) {
            allocationsAtEnd = Bench::AllocationsSoFar();
            dataEnd = Clock::now();
            linkAfter = linkPass();
            if (fairPass)
                fairAfter = fairPass();
        }
        last = text.English();
        shown = text.Translated();
    }
    void ReadyChanged(bool enable) override { ready = enable; }
    void RunEnded(UpdateOutcome outcome, const CShownText&) override
    {
        done = done || outcome == UpdateOutcome::Verified;
    }

    std::function<double()> linkPass;  // the data frames alone
    std::function<double()> fairPass;  // the frames the run sends; none without the display
    double linkBefore = NAN, linkAfter = NAN;
    double fairBefore = NAN, fairAfter = NAN;
    Clock::time_point dataStart, dataEnd;
    std::size_t allocationsAtStart = 0, allocationsAtEnd = 0;
    wxString last;
    wxString shown;
    bool ready = false;
    bool done = false;
};

// A bus folder of the benchmark's own, removed at the end.
struct BusFolder {
    BusFolder()
    {
        char pattern[] = "/tmp/fennik5-bench-XXXXXX";
        if (const char* made = mkdtemp(pattern))
            path = made;
    }
    ~BusFolder()
    {
        std::error_code ignored;
        if (!path.empty())
            std::filesystem::remove_all(path, ignored);
    }
    std::string path;
};

using Bench::Fail;
using Bench::Ms;

std::size_t DataFrames(std::size_t containerSize)
{
    return (containerSize + kBlockSize - 1) / kBlockSize;
}

// The link limit: the data frames and their acknowledgements through the
// driver layer alone, one at a time, with a device that acknowledges each
// data frame at once; with the display's progress frames too when asked.
class LinkPass {
public:
    LinkPass() : m_device(m_bus.path, 1, "link"), m_driver(m_bus.path)
    {
        m_device.SetBulkOutHandler([this](const std::uint8_t*, std::size_t size) {
            if (size == kFrameSize)
                m_device.SendBulkIn(m_ack.data(), m_ack.size());
        });
        if (m_bus.path.empty() || m_device.Plug() != 0 ||
            m_driver.Open(m_device.Path(), Access::Data, m_handle) != 0 ||
            m_driver.Associate(m_handle, m_queue, 0) != 0 ||
            m_driver.StartRead(m_handle, m_readBuffer.data(), m_readBuffer.size()) != 0)
            m_handle = InvalidHandle;
    }
    ~LinkPass()
    {
        if (m_handle != InvalidHandle)
            m_driver.Close(m_handle);
    }
    bool Ready() const { return m_handle != InvalidHandle; }

    // Milliseconds for the frames, or NaN when a transfer failed or did not
    // end within 10 s. With progress, a progress frame follows the start
    // and each acknowledged data frame, as in a data phase with the display.
    double Run(std::size_t frames, bool progress = false)
    {
        const auto start = Clock::now();
        if (progress && !Send(m_progress, 1))
            return NAN;
        for (std::size_t f = 0; f < frames; ++f) {
            if (!Send(m_frame, 2) || (progress && !Send(m_progress, 1)))
                return NAN;
        }
        return Ms(Clock::now() - start);
    }

private:
    // Writes one frame and waits for `ends` completions: its write's, and
    // the acknowledgement's read for a data frame.
    bool Send(const std::vector<std::uint8_t>& frame, int ends)
    {
        m_driver.StartWrite(m_handle, frame.data(), frame.size());
        for (int ended = 0; ended < ends; ++ended) {
            Completion completion;
            if (!m_queue.WaitFor(completion, std::chrono::seconds(10)) || completion.error)
                return false;
            if (completion.operation == Operation::Read)
                m_driver.StartRead(m_handle, m_readBuffer.data(), m_readBuffer.size());
        }
        return true;
    }

    BusFolder m_bus;
    VUsb::CVirtualDevice m_device;
    CVirtualBusDriver m_driver;
    CCompletionQueue m_queue;
    Handle m_handle = InvalidHandle;
    const std::vector<std::uint8_t> m_ack = std::vector<std::uint8_t>(kAckSize, 0x5A);
    const std::vector<std::uint8_t> m_frame = std::vector<std::uint8_t>(kFrameSize, 0xA5);
    const std::vector<std::uint8_t> m_progress = std::vector<std::uint8_t>(kProgressSize, 0x3C);
    std::vector<std::uint8_t> m_readBuffer = std::vector<std::uint8_t>(MaxTransferSize);
};

// range(0): 1 with the instrument's display (the usual instrument), 0 without.
// The link limit of each update is the mean of the passes that bracket its
// data phase.
void WholeUpdate(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    const std::size_t frames = DataFrames(container->size());
    LinkPass link;
    if (!link.Ready()) {
        Fail(state, "cannot open the link's virtual device");
        return;
    }
    Sim::InstrumentSettings settings;
    if (state.range(0) == 0)
        settings.uiVersion.reset();
    const bool display = state.range(0) == 1;
    std::vector<double> linkMs, fairMs, dataMs, wholeMs, allocsPerBlock;
    long idleKiB = 0, peakKiB = 0;
    for (auto _ : state) {
        BusFolder bus;
        Sim::CVirtualInstrument instrument(bus.path, settings);
        // The instrument keeps a record of every message: its thread's
        // allocations are not the program's.
        instrument.SetLogHandler([](const std::string&) { Bench::LeaveAllocationCount(); });
        instrument.Plug();
        wxEvtHandler window;
        TimedProgress progress;
        progress.linkPass = [&] { return link.Run(frames); };
        if (display)
            progress.fairPass = [&] { return link.Run(frames, true); };
        auto factory = std::make_unique<Orbo::USB::CFactory>(&window, -1, bus.path);
        auto port = std::make_unique<Orbo::Port::CPortUSB>(
            factory.get(), Orbo::USB::DeviceFilter(45, 0), &window, false);
        auto engine = std::make_unique<CUpdateEngine>(&progress, port.get());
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
        if (!RunLoopUntil([&] { return progress.done || !engine->IsBusy(); },
                          std::chrono::seconds(120)) ||
            !progress.done) {
            Fail(state, "the update did not complete: " + progress.last.ToStdString());
            break;
        }
        const auto end = Clock::now();
        peakKiB = std::max(peakKiB, StatusKiB("VmHWM"));
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        if (std::isnan(progress.linkBefore) || std::isnan(progress.linkAfter)) {
            Fail(state, "a link transfer failed or did not end within 10 s");
            break;
        }
        linkMs.push_back((progress.linkBefore + progress.linkAfter) / 2);
        if (display) {
            if (std::isnan(progress.fairBefore) || std::isnan(progress.fairAfter)) {
                Fail(state, "a link transfer with progress frames failed or did not end within 10 s");
                break;
            }
            fairMs.push_back((progress.fairBefore + progress.fairAfter) / 2);
        }
        dataMs.push_back(Ms(progress.dataEnd - progress.dataStart));
        wholeMs.push_back(Ms(end - start));
        allocsPerBlock.push_back(
            static_cast<double>(progress.allocationsAtEnd - progress.allocationsAtStart) /
            static_cast<double>(frames));
        engine.reset();
        port.reset();
        factory.reset();
    }
    state.counters["link_ms"] = Median(linkMs);
    state.counters["data_phase_ms"] = Median(dataMs);
    state.counters["link_best_ms"] = linkMs.empty() ? NAN : *std::min_element(linkMs.begin(), linkMs.end());
    if (display) {
        state.counters["fair_link_ms"] = Median(fairMs);
        state.counters["fair_link_best_ms"] =
            fairMs.empty() ? NAN : *std::min_element(fairMs.begin(), fairMs.end());
    }
    state.counters["data_best_ms"] = dataMs.empty() ? NAN : *std::min_element(dataMs.begin(), dataMs.end());
    state.counters["whole_run_ms"] = Median(wholeMs);
    state.counters["allocs_per_block"] = Median(allocsPerBlock);
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["idle_rss_MiB"] = idleKiB / 1024.0;
    state.counters["peak_rss_MiB"] = peakKiB / 1024.0;
}

// The same link passes on their own, many of them: the link limit as a
// benchmark of its own (its time per iteration is the data phase at the link
// limit), for comparison with the passes beside the updates.
void LinkLimit(benchmark::State& state)
{
    const auto container = Orbo::Platform::FindResource("BIN", 101);
    if (!container) {
        Fail(state, "no container (resource BIN 101)");
        return;
    }
    const std::size_t frames = DataFrames(container->size());
    LinkPass link;
    if (!link.Ready()) {
        Fail(state, "cannot open the link's virtual device");
        return;
    }
    for (auto _ : state) {
        const double ms = link.Run(frames);
        if (std::isnan(ms)) {
            Fail(state, "a link transfer failed or did not end within 10 s");
            return;
        }
        state.SetIterationTime(ms / 1000);
    }
    state.counters["frames"] = static_cast<double>(frames);
}

// One hop from a worker thread (the manager's completion thread in the
// program) to a handler on the GUI thread, for a 22-byte frame. range(0): 1
// the stream's way (a record in its event queue, the loop woken through a
// watched event, the event handled with its bytes lent); 0 the way it was
// before: a toolkit event with its own copy of the bytes queued at the
// target, and a second queued call (the manager's restart of the read).
// Reported: the median hop from the worker's hand-over to the handler, and
// the allocations per hop.
void GuiHop(benchmark::State& state)
{
    using namespace Orbo::USB;
    const bool queued = state.range(0) == 1;
    wxEventLoopBase* loop = wxEventLoopBase::GetActive();
    const std::vector<std::uint8_t> frame(kAckSize, 0x5A);

    wxEvtHandler target;
    Clock::time_point handedOver, handled;
    std::atomic<bool> done{false};
    target.Bind(EVT_USB_STREAM_READ, [&](CIOEvent& event) {
        handled = Clock::now();
        benchmark::DoNotOptimize(event.GetData());
        done = true;
    });
    CStreamEventQueue records(kFrameSize, 64);
    CLoopWake wake([&] {
        StreamRecord record;
        while (records.Take(record)) {
            CIOEvent event(record.type, record.slot, nullptr, record.result);
            event.LendData(record.Data(), record.length);
            target.SafelyProcessEvent(event);
            records.Done(record);
        }
    });
    if (queued && !wake.IsWatched()) {
        Fail(state, "the loop watches no descriptors");
        return;
    }

    std::mutex lock;
    std::condition_variable go;
    bool posting = false, stop = false;
    std::thread worker([&] {
        for (;;) {
            {
                std::unique_lock<std::mutex> hold(lock);
                go.wait(hold, [&] { return posting || stop; });
                if (stop)
                    return;
                posting = false;
            }
            handedOver = Clock::now();
            if (queued) {
                StreamRecord record;
                record.type = EVT_USB_STREAM_READ;
                record.result = USBResult(kUSBSuccess, 0);
                if (records.Push(record, frame.data(), static_cast<int>(frame.size())))
                    wake.Signal();
            } else {
                auto* event = new CIOEvent(EVT_USB_STREAM_READ, 0, nullptr, USBResult(kUSBSuccess, 0));
                event->SetData(frame.data(), static_cast<int>(frame.size()));
                target.QueueEvent(event);
                target.CallAfter([] {});
            }
        }
    });

    std::vector<double> hopUs;
    const std::size_t allocationsBefore = Bench::AllocationsSoFar();
    for (auto _ : state) {
        done = false;
        {
            std::lock_guard<std::mutex> hold(lock);
            posting = true;
        }
        go.notify_one();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!done) {
            if (Clock::now() > deadline)
                break;
            loop->DispatchTimeout(10);
            wxAppConsole::GetInstance()->ProcessPendingEvents();
        }
        if (!done) {
            Fail(state, "the hand-over did not arrive within 10 s");
            break;
        }
        hopUs.push_back(std::chrono::duration<double, std::micro>(handled - handedOver).count());
    }
    const std::size_t allocations = Bench::AllocationsSoFar() - allocationsBefore;
    {
        std::lock_guard<std::mutex> hold(lock);
        stop = true;
    }
    go.notify_one();
    worker.join();
    wxAppConsole::GetInstance()->ProcessPendingEvents();
    state.counters["hop_us"] = Median(hopUs);
    state.counters["allocs_per_hop"] =
        static_cast<double>(allocations) / static_cast<double>(std::max<std::size_t>(hopUs.size(), 1));
}

BENCHMARK(WholeUpdate)
    ->Arg(1)
    ->Arg(0)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(kUpdates);
BENCHMARK(LinkLimit)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(GuiHop)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Iterations(2000);

void PrintFigures(const Bench::CFigureReporter& runs)
{
    using Bench::PrintFigure;
    using Bench::Want;
    const std::string whole = "WholeUpdate/1/iterations:" + std::to_string(kUpdates) + "/manual_time";
    const std::string bare = "WholeUpdate/0/iterations:" + std::to_string(kUpdates) + "/manual_time";
    const double frames = runs.Counter(whole, "frames");
    std::printf("\nFigures (the data phase's speed as link limit / data phase; medians of %d "
                "updates, each after a link pass of its own):\n",
                kUpdates);
    PrintFigure("link limit (display frames) beside data phase, display",
                runs.Counter(whole, "fair_link_ms"), runs.Counter(whole, "data_phase_ms"), "ms",
                Want::AtLeast, 0.8);
    PrintFigure("link limit (data frames alone) beside data phase, display",
                runs.Counter(whole, "link_ms"), runs.Counter(whole, "data_phase_ms"), "ms",
                Want::AtLeast, 0.8);
    PrintFigure("link limit beside data phase, no display", runs.Counter(bare, "link_ms"),
                runs.Counter(bare, "data_phase_ms"), "ms", Want::AtLeast, 0.8);
    Bench::PrintComparison("best link (display frames) beside best data phase, display",
                           runs.Counter(whole, "fair_link_best_ms"),
                           runs.Counter(whole, "data_best_ms"), "ms");
    Bench::PrintComparison("best link (data frames alone) beside best data phase, display",
                           runs.Counter(whole, "link_best_ms"), runs.Counter(whole, "data_best_ms"),
                           "ms");
    Bench::PrintComparison("best link beside best data phase, no display",
                           runs.Counter(bare, "link_best_ms"), runs.Counter(bare, "data_best_ms"),
                           "ms");
    const double idle = runs.Counter(whole, "idle_rss_MiB");
    PrintFigure("peak RSS in the update beside idle + 3 MiB", runs.Counter(whole, "peak_rss_MiB"),
                idle + 3, "MiB", Want::AtMost, 1);
    char line[240];
    std::snprintf(line, sizeof line,
                  "idle %.1f MiB; per block: link %.0f us, whole stack %.0f us with the display, "
                  "%.0f us without",
                  idle, runs.Counter(whole, "link_ms") * 1000 / frames,
                  runs.Counter(whole, "data_phase_ms") * 1000 / frames,
                  runs.Counter(bare, "data_phase_ms") * 1000 / frames);
    Bench::PrintNote(line);
    std::snprintf(line, sizeof line,
                  "link limit on its own: %.3f ms a pass (mean of many passes, not beside an "
                  "update)",
                  runs.Seconds("LinkLimit/manual_time") * 1000);
    Bench::PrintNote(line);
    std::snprintf(line, sizeof line,
                  "allocations per block in the data phase: %.1f with the display, %.1f without "
                  "(the program's threads, its texts rendered in German; the instrument's is "
                  "not counted)",
                  runs.Counter(whole, "allocs_per_block"), runs.Counter(bare, "allocs_per_block"));
    Bench::PrintNote(line);
    const std::string toolkit = "GuiHop/0/iterations:2000";
    const std::string queue = "GuiHop/1/iterations:2000";
    std::snprintf(line, sizeof line,
                  "hop worker -> GUI thread: stream queue %.1f us, %.1f allocations; toolkit "
                  "event as before %.1f us, %.1f allocations",
                  runs.Counter(queue, "hop_us"), runs.Counter(queue, "allocs_per_hop"),
                  runs.Counter(toolkit, "hop_us"), runs.Counter(toolkit, "allocs_per_hop"));
    Bench::PrintNote(line);
    Bench::PrintNote("where a block's time goes beyond the link (see the head of "
                     "UpdateBench.cpp): the write's wake-up of the completion thread and copy into "
                     "the slot's buffer ~15 us, the hop to the GUI thread ~6 us, the transfer "
                     "client's work ~10 us, the instrument's handling ~5 us; with the display the "
                     "progress frame's write and the wait for its completion ~30 us");
}

}  // namespace

int main(int argc, char** argv)
{
    const Bench::CConsoleLoop loop;
    if (!loop.IsOk())
        return 1;
    Orbo::Platform::AddCatalogueFolder(FENNIK_LOCALE_DIR);
    setenv("FENNIK_LANG", "de", 1);
    Orbo::Platform::SetUpTranslations();
    if (CShownText("Sending update...").Translated() == "Sending update...") {
        std::fprintf(stderr, "FAILED: no German catalogue in %s\n", FENNIK_LOCALE_DIR);
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    Bench::CFigureReporter runs;
    benchmark::RunSpecifiedBenchmarks(&runs);
    benchmark::Shutdown();
    wxEventLoopBase::SetActive(nullptr);
    PrintFigures(runs);
    return Bench::RunFailed() ? 1 : 0;
}
