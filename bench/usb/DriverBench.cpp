// The link limit of the virtual bus: frames out and short answers back, one
// at a time, through the driver layer alone (no manager, no event loop).
// A virtual device on a thread of its own answers every frame with 20 bytes.

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/vusb/VirtualDevice.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <stdlib.h>
#include <vector>

namespace {

using namespace Orbo::USB::Driver;

constexpr auto kTransferLimit = std::chrono::seconds(10);

// A benchmark that cannot set itself up fails the run, not just its line.
bool g_failed = false;

void Fail(benchmark::State& state, const char* why)
{
    g_failed = true;
    state.SkipWithError(why);
}

void FrameRoundTrip(benchmark::State& state)
{
    const std::size_t frameSize = static_cast<std::size_t>(state.range(0));
    char pattern[] = "/tmp/vusb-bench-XXXXXX";
    const std::string bus = mkdtemp(pattern);
    {
        VUsb::CVirtualDevice device(bus, 1, "fennik5");
        const std::vector<std::uint8_t> answer(20, 0x5A);
        device.SetBulkOutHandler([&](const std::uint8_t*, std::size_t) {
            device.SendBulkIn(answer.data(), answer.size());
        });
        device.Plug();

        CVirtualBusDriver driver(bus);
        CCompletionQueue queue;
        Handle handle = InvalidHandle;
        if (driver.Open(device.Path(), Access::Data, handle) != 0 || driver.Associate(handle, queue, 0) != 0) {
            Fail(state, "cannot open the virtual device");
            return;
        }
        std::vector<std::uint8_t> frame(frameSize, 0xA5), readBuffer(MaxTransferSize);
        driver.StartRead(handle, readBuffer.data(), readBuffer.size());

        for (auto _ : state) {
            driver.StartWrite(handle, frame.data(), frame.size());
            // The write's completion and the answer's, in either order.
            for (int ended = 0; ended < 2; ++ended) {
                Completion done;
                if (!queue.WaitFor(done, kTransferLimit)) {
                    Fail(state, "a transfer did not end within 10 s");
                    break;
                }
                if (done.error) {
                    Fail(state, "a transfer failed");
                    break;
                }
                if (done.operation == Operation::Read)
                    driver.StartRead(handle, readBuffer.data(), readBuffer.size());
            }
        }
        state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * frameSize));
        state.counters["round_trips"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                           benchmark::Counter::kIsRate);
        driver.Close(handle);
    }
    std::filesystem::remove_all(bus);
}

BENCHMARK(FrameRoundTrip)->Arg(MaxTransferSize)->Arg(18)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
