// The link through the whole USB stack of the updater: one 49,152-byte
// frame out through port, stream and manager, one 20-byte frame back from a
// virtual device, dispatched to a protocol by the toolkit's event loop; one
// round trip at a time, as the image transfer works.

#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <wx/app.h>
#include <wx/apptrait.h>
#include <wx/evtloop.h>
#include <wx/init.h>

#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "sim/vusb/VirtualDevice.h"
#include "talq/port/Crc16.h"
#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamO.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace Code = Orbo::USB::Driver::ControlCode;

// Puts a virtual device on a bus in a temporary folder, opens a port to it and times sends that
// each wait for an answer. The benchmark's own thread drives the event loop through Dispatch,
// first until the port is connected, then until the protocol's received count moves. Fail records
// a problem in the benchmark's state and in g_failed, which main turns into the exit code. Setup
// and teardown stay outside the timed loop.
constexpr size_t kFrameOut = 49152;
constexpr size_t kFrameBack = 20;
constexpr auto kConnectLimit = std::chrono::seconds(30);
constexpr auto kAnswerLimit = std::chrono::seconds(10);

// A benchmark that cannot set itself up fails the run, not just its line.
bool g_failed = false;

// Does not leave the caller: after it the benchmark must return, or break out of its loop, by
// itself.
void Fail(benchmark::State& state, const char* why)
{
    g_failed = true;
    state.SkipWithError(why);
}

// Builds a whole frame: four big-endian words (size, protocol, zero, message), filler, and a CRC
// over everything before its own two bytes. The size must be at least 18, or header and CRC
// overlap. For 49152 (0xC000) the first four bytes are 00 00 C0 00.
Bytes Frame(uint32_t protocolId, uint32_t msgId, size_t size)
{
    Bytes frame(size, 0x5A);
    auto put = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            frame[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(0, static_cast<uint32_t>(size));
    put(4, protocolId);
    put(8, 0);
    put(12, msgId);
    const uint16_t crc = Talq::Port::Crc16(frame.data(), size - 2);
    frame[size - 2] = static_cast<uint8_t>(crc >> 8);
    frame[size - 1] = static_cast<uint8_t>(crc);
    return frame;
}

VUsb::CControlTable FennikTable()
{
    using VUsb::CControlTable;
    CControlTable t;
    const std::string tag = "KORVLUSB";
    t.SetCode(Code::GetDriverTag, Bytes(tag.begin(), tag.end()));
    // Four codes, 4 apart, answer with the indexes 1 to 4, the same ones the string loop below
    // fills.
    for (uint32_t i = 0; i < 4; ++i)
        t.SetCode(Code::GetManufacturerStringIndex + 4 * i, {static_cast<uint8_t>(i + 1)});
    t.SetCode(Code::GetInterfaceNumber, CControlTable::U16(0));
    t.SetRequest(0x80, 6, 0x0100, 0,
                 {18, 1, 0, 2, 0xFF, 0, 0, 64, 0x0B, 0x2E, 45, 0, 0, 1, 1, 2, 3, 1});
    for (uint8_t i = 1; i <= 4; ++i)
        t.SetString(i, "Fennik 5");
    for (uint8_t r = 0; r <= 5; ++r)
        t.SetRequest(0xC0, r, 0, 0, CControlTable::U16(1));
    t.SetRequest(0xC0, 8, 0, 0, CControlTable::U32(kFrameOut));
    t.SetRequest(0xC1, 6, 0, 0, Bytes{'F', '5'});
    t.SetRequest(0xC1, 9, 0, 0, CControlTable::U16(0));
    return t;
}

// Counts the frames of its protocol that come back.
class CountingProtocol : public Talq::Port::CProtocolBase {
public:
    explicit CountingProtocol(Talq::Port::CPortBase* port) : CProtocolBase(port, 0) {}
    void Decode(Talq::CBitStreamI&, const Talq::Port::MsgHeader&) override { ++received; }
    void OnError(const Talq::Port::PortError&) override { ++errors; }
    uint32_t GetProtocolId() const override { return 2; }
    int64_t received = 0;
    int64_t errors = 0;
};

// One pass of the toolkit loop: descriptors, timers, then queued events.
void Dispatch(wxEventLoopBase& loop)
{
    // Waits at most 10 ms, so callers get to check their deadlines even when nothing arrives.
    loop.DispatchTimeout(10);
    wxAppConsole::GetInstance()->ProcessPendingEvents();
}

void BM_PortRoundTrip(benchmark::State& state)
{
    std::string bus = (std::filesystem::temp_directory_path() / "usbbench-XXXXXX").string();
    // mkdtemp writes the final name over the XXXXXX in place, so bus holds the real path from here
    // on.
    if (!mkdtemp(bus.data())) {
        Fail(state, "no bus folder");
        return;
    }
    std::unique_ptr<wxEventLoopBase> loop(
        wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    wxEventLoopBase* previous = wxEventLoopBase::GetActive();
    wxEventLoopBase::SetActive(loop.get());

    const Bytes answer = Frame(2, 1, kFrameBack);
    auto device = std::make_unique<VUsb::CVirtualDevice>(bus, 1, "fennik");
    device->SetControlTable(FennikTable());
    VUsb::CVirtualDevice* raw = device.get();
    // Answers without looking at the data. The handler holds the answer by reference and the
    // device by plain pointer, so both must outlive its last call.
    device->SetBulkOutHandler([raw, &answer](const uint8_t*, size_t) {
        raw->SendBulkIn(answer.data(), answer.size());
    });
    // Plugged in only once table and handler are set, so the first request already finds its
    // answer.
    device->Plug();

    wxEvtHandler window;
    auto factory = std::make_unique<Orbo::USB::CFactory>(&window, -1, bus);
    auto port = std::make_unique<Orbo::Port::CPortUSB>(
        factory.get(), Orbo::USB::DeviceFilter(45, 0), &window, false);
    CountingProtocol protocol(port.get());
    port->RegisterProtocol(&protocol);
    // Bounded by time, not by passes: on a loaded machine a pass may do
    // little.
    const auto deadline = std::chrono::steady_clock::now() + kConnectLimit;
    while (!port->IsConnected() && std::chrono::steady_clock::now() < deadline)
        Dispatch(*loop);

    if (!port->IsConnected()) {
        Fail(state, "the device was not connected within 30 s");
    } else {
        Bytes out = Frame(2, 0, kFrameOut);
        for (auto _ : state) {
            Talq::CBitStreamO stream(out.data(), static_cast<uint32_t>(out.size() * 8));
            // The frame is already complete in out, so the position goes straight to its end,
            // 393,216 bits.
            stream.SetPos(stream.GetSize());
            // Read before sending, so that an answer dispatched at any later moment counts as new.
            const int64_t before = protocol.received;
            if (port->Send(&protocol, stream) < 0) {
                Fail(state, "send failed");
                break;
            }
            const auto answerDeadline = std::chrono::steady_clock::now() + kAnswerLimit;
            while (protocol.received == before && protocol.errors == 0) {
                if (std::chrono::steady_clock::now() > answerDeadline) {
                    Fail(state, "no answer within 10 s");
                    break;
                }
                Dispatch(*loop);
            }
            // The break on a timeout leaves only the waiting loop; this one ends the measurement.
            if (g_failed)
                break;
        }
        state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kFrameOut));
        state.counters["round_trips"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
        if (protocol.errors)
            Fail(state, "the port reported an error");
    }

    // A failed connection comes through here too. The port goes before the factory it was built
    // on, and the previous loop is made active again before this one is destroyed, so the active
    // pointer does not dangle.
    port->UnregisterProtocol(&protocol);
    port.reset();
    factory.reset();
    device.reset();
    wxEventLoopBase::SetActive(previous);
    loop.reset();
    std::error_code ignored;
    std::filesystem::remove_all(bus, ignored);
}
// Wall time, because the thread spends part of a round trip waiting, which its CPU time would
// leave out.
BENCHMARK(BM_PortRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv)
{
    // Provides the application object that wxAppConsole::GetInstance returns, so it must live
    // until the benchmarks are over.
    wxInitializer toolkit;
    if (!toolkit.IsOk())
        return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return g_failed ? 1 : 0;
}
