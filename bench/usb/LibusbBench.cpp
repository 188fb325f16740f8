// The libusb backend beside the virtual bus: the same round trip as the
// driver-layer benchmark (a frame out, 20 bytes back, one at a time, the
// driver layer alone) on an instrument emulated in usbfs with umockdev, and
// on a virtual device. The emulation serves every usbfs request through
// umockdev's socket, so its figure bounds the backend's own cost from
// above; a real instrument's is the USB link's.
//
// The emulation needs the umockdev preload: started without it, the
// program runs itself again with it (the sanitizer's runtime first when
// one is linked in).

#include "EmulatedDevice.h"
#include "common/Figures.h"
#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/LibusbDriver.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/instrument/Identity.h"
#include "sim/instrument/IdentityTable.h"
#include "sim/vusb/VirtualDevice.h"

#include <benchmark/benchmark.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace Orbo::USB::Driver;

constexpr auto kTransferLimit = std::chrono::seconds(10);
constexpr std::size_t kAnswerSize = 20;
constexpr const char* kPreloadedMark = "FENNIK_BENCH_UMOCKDEV";

// A benchmark that cannot set itself up fails the run, not just its line.
bool g_failed = false;

void Fail(benchmark::State& state, const char* why)
{
    g_failed = true;
    state.SkipWithError(why);
}

// Frames out and answers back on an open data handle, as long as the state
// wants them.
void RoundTrips(benchmark::State& state, IUsbDriver& driver, Handle handle)
{
    const std::size_t frameSize = static_cast<std::size_t>(state.range(0));
    CCompletionQueue queue;
    if (driver.Associate(handle, queue, 0) != 0) {
        Fail(state, "cannot associate the handle with a queue");
        return;
    }
    std::vector<std::uint8_t> frame(frameSize, 0xA5), readBuffer(MaxTransferSize);
    if (driver.StartRead(handle, readBuffer.data(), readBuffer.size()) != 0) {
        Fail(state, "cannot start a read");
        return;
    }
    for (auto _ : state) {
        if (driver.StartWrite(handle, frame.data(), frame.size()) != 0) {
            Fail(state, "cannot start a write");
            break;
        }
        // The write's completion and the answer's, in either order.
        for (int ended = 0; ended < 2; ++ended) {
            Completion done;
            if (!queue.WaitFor(done, kTransferLimit)) {
                Fail(state, "a transfer did not end within 10 s");
                return;
            }
            if (done.error || (done.operation == Operation::Read && done.bytes != kAnswerSize)) {
                Fail(state, "a transfer failed");
                return;
            }
            if (done.operation == Operation::Read)
                driver.StartRead(handle, readBuffer.data(), readBuffer.size());
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameSize));
    state.counters["round_trips"] =
        benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void LibusbRoundTrip(benchmark::State& state)
{
    static int bus = 20;  // one testbed for the process: a bus for each run
    LibusbTest::CEmulatedDevice device(++bus);
    device.SetControlTable(Sim::IdentityTable(Sim::Identity{}));
    const std::vector<std::uint8_t> answer(kAnswerSize, 0x5A);
    device.SetFrameHandler([&](const std::uint8_t*, std::size_t) { device.SendBulkIn(answer); });
    if (device.Plug() != 0) {
        Fail(state, "cannot plug the emulated device");
        return;
    }
    std::string whyNot;
    auto driver = CLibusbDriver::Create(whyNot);
    Handle handle = InvalidHandle;
    if (!driver || driver->Open(device.DevicePath(), Access::Data, handle) != 0) {
        Fail(state, "cannot open the emulated device through libusb");
        return;
    }
    RoundTrips(state, *driver, handle);
    driver->Close(handle);
}

void VirtualBusRoundTrip(benchmark::State& state)
{
    char pattern[] = "/tmp/vusb-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        Fail(state, "cannot make a bus folder");
        return;
    }
    const std::string bus = pattern;
    {
        VUsb::CVirtualDevice device(bus, 1, "fennik5");
        const std::vector<std::uint8_t> answer(kAnswerSize, 0x5A);
        device.SetBulkOutHandler(
            [&](const std::uint8_t*, std::size_t) { device.SendBulkIn(answer.data(), answer.size()); });
        device.Plug();
        CVirtualBusDriver driver(bus);
        Handle handle = InvalidHandle;
        if (driver.Open(device.Path(), Access::Data, handle) != 0) {
            Fail(state, "cannot open the virtual device");
        } else {
            RoundTrips(state, driver, handle);
            driver.Close(handle);
        }
    }
    std::filesystem::remove_all(bus);
}

BENCHMARK(LibusbRoundTrip)->Arg(MaxTransferSize)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(VirtualBusRoundTrip)->Arg(MaxTransferSize)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Runs this program again under the umockdev preload. Returns only on
// failure.
int RunUnderPreload(char** argv)
{
    if (std::getenv(kPreloadedMark)) {
        std::fprintf(stderr, "the umockdev preload (%s) did not take\n", FENNIK_UMOCKDEV_PRELOAD);
        return 1;
    }
    std::string preload = FENNIK_UMOCKDEV_PRELOAD;
    if (const char* before = std::getenv("LD_PRELOAD"); before && *before)
        preload += std::string(":") + before;
    setenv("LD_PRELOAD", preload.c_str(), 1);
    setenv(kPreloadedMark, "1", 1);
    execv("/proc/self/exe", argv);
    std::fprintf(stderr, "cannot run again under the umockdev preload: %s\n", std::strerror(errno));
    return 1;
}

}  // namespace

int main(int argc, char** argv)
{
    const char* preloaded = std::getenv("LD_PRELOAD");
    if (!preloaded || !std::strstr(preloaded, "libumockdev-preload"))
        return RunUnderPreload(argv);
    try {
        LibusbTest::EnsureTestbed();  // before any libusb context; checks the preload works
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot emulate a device: %s\n", e.what());
        return 1;
    }

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Bench::CFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Appended piece by piece: g++ 12 misreads '"/" + std::string' in a
    // release build (a false -Wrestrict).
    std::string big = "/";
    big += std::to_string(MaxTransferSize);
    big += "/real_time";
    Bench::PrintComparison("libusb (emulated) round trip, 49,152 B out",
                           reporter.Seconds("LibusbRoundTrip" + big) * 1e6,
                           reporter.Seconds("VirtualBusRoundTrip" + big) * 1e6, "us");
    Bench::PrintComparison("libusb (emulated) round trip, 18 B out",
                           reporter.Seconds("LibusbRoundTrip/18/real_time") * 1e6,
                           reporter.Seconds("VirtualBusRoundTrip/18/real_time") * 1e6, "us");
    return g_failed ? 1 : 0;
}
