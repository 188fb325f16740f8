// Throughput of the message library: the frame check value, a full-size
// data frame written and received, and the decoding of a memory-layout
// reply. Each benchmark also reports the heap allocations per iteration
// ("allocs"), counted by a replaced global operator new around the work of
// each iteration only (the benchmark's own bookkeeping is left out):
// messages, frames and streams live on the stack, so it must stay 0.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/AllocationCount.h"
#include "common/Figures.h"
#include "talq/port/Crc16.h"
#include "talq/port/PortUSBBase.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace {

using namespace Talq;
using namespace Talq::Port;
using namespace Talq::Protocol::IT;

constexpr std::uint32_t kFrameBytes = 49130;
constexpr std::uint32_t kBlockBytes = kFrameBytes - 18 - 4;

class CBenchPort : public CPortUSBBase {
public:
    int Write(CBitStreamO&) override { return 0; }
    int Send(CProtocolBase*, CBitStreamO& stream) override
    {
        benchmark::DoNotOptimize(stream.GetBuffer());
        return 0;
    }
    wxString GetPortErrorText(const PortError&) const override { return wxString(); }
};

// An IT dispatcher whose handlers only look at what they got.
class CBenchIT : public CITBase {
public:
    CBenchIT(CPortBase* port, std::uint32_t version) : CITBase(port, version)
    {
        port->RegisterProtocol(this);
    }
    void OnReqXfrData(const CReqXfrData& msg) override { seen += msg.length + msg.data[0]; }
    void OnRpyInfo(const CRpyInfo& msg) override { seen += msg.tables[0].regions[0].sectorSize; }
    void OnReqIdentify(const CReqIdentify&) override {}
    void OnReqUpdRefChecksum(const CReqUpdRefChecksum&) override {}
    void OnReqChecksum(const CReqChecksum&) override {}
    void OnReqMemWrite(const CReqMemWrite&) override {}
    void OnReqMemDump(const CReqMemDump&) override {}
    void OnReqReset(const CReqReset&) override {}
    void OnReqErase(const CReqErase&) override {}
    void OnReqXfrEnd(const CReqXfrEnd&) override {}
    void OnReqXfrBegin(const CReqXfrBegin&) override {}
    void OnQryInfo(const CQryInfo&) override {}
    void OnAckIdentify(const CAckIdentify&) override {}
    void OnAckUpdRefChecksum(const CAckUpdRefChecksum&) override {}
    void OnRpyChecksum(const CRpyChecksum&) override {}
    void OnAckMemWrite(const CAckMemWrite&) override {}
    void OnAckMemDump(const CAckMemDump&) override {}
    void OnAckReset(const CAckReset&) override {}
    void OnAckErase(const CAckErase&) override {}
    void OnAckXfrEnd(const CAckXfrEnd&) override {}
    void OnAckXfrData(const CAckXfrData&) override {}
    void OnAckXfrBegin(const CAckXfrBegin&) override {}

    std::uint64_t seen = 0;
};

// Heap allocations made by the work of the iterations, reported per
// iteration when the benchmark ends.
class AllocationCounter {
public:
    explicit AllocationCounter(benchmark::State& state) : m_state(state) {}
    ~AllocationCounter()
    {
        m_state.counters["allocs"] =
            benchmark::Counter(double(m_count), benchmark::Counter::kAvgIterations);
    }

    // Runs work and counts what it allocates.
    template <class Work>
    void operator()(Work&& work)
    {
        const std::size_t before = Bench::AllocationsSoFar();
        work();
        m_count += Bench::AllocationsSoFar() - before;
    }

private:
    benchmark::State& m_state;
    std::size_t m_count = 0;
};

std::vector<std::uint8_t> CrcInput(benchmark::State& state)
{
    std::vector<std::uint8_t> data(std::size_t(state.range(0)));
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 131);
    return data;
}

// The check value as frames take it.
void BM_Crc16(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = CrcInput(state);
    AllocationCounter allocs(state);
    for (auto _ : state)
        allocs([&] { benchmark::DoNotOptimize(Crc16(data.data(), data.size())); });
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16)->Arg(kFrameBytes)->Arg(64);

// The reference: one table lookup per byte.
void BM_Crc16Bytewise(benchmark::State& state)
{
    const std::vector<std::uint8_t> data = CrcInput(state);
    for (auto _ : state)
        benchmark::DoNotOptimize(Crc16UpdateBytewise(kCrc16Init, data.data(), data.size()));
    state.SetBytesProcessed(std::int64_t(state.iterations()) * state.range(0));
}
BENCHMARK(BM_Crc16Bytewise)->Arg(kFrameBytes)->Arg(64);

std::vector<std::uint8_t> Block()
{
    std::vector<std::uint8_t> block(kBlockBytes);
    for (std::size_t i = 0; i < block.size(); ++i)
        block[i] = std::uint8_t(i * 7 + 3);
    return block;
}

// Composing the frame into the send buffer and handing it to the port.
void BM_XfrDataWrite(benchmark::State& state)
{
    CBenchPort port;
    CBenchIT it(&port, 0);
    const std::vector<std::uint8_t> block = Block();
    std::vector<std::uint8_t> sendBuffer(kFrameBytes);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        allocs([&] {
            CReqXfrData msg(&it);
            msg.length = kBlockBytes;
            msg.data = block.data();
            CBitStreamO out(sendBuffer.data(), kFrameBytes * 8);
            benchmark::DoNotOptimize(msg.Write(out));
            it.Send(out);
        });
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_XfrDataWrite);

std::vector<std::uint8_t> XfrDataFrame(CBenchIT& it)
{
    const std::vector<std::uint8_t> block = Block();
    std::vector<std::uint8_t> frame(kFrameBytes);
    CReqXfrData msg(&it);
    msg.length = kBlockBytes;
    msg.data = block.data();
    CBitStreamO out(frame.data(), kFrameBytes * 8);
    if (msg.Write(out) != kFrameBytes)
        std::abort();
    return frame;
}

// Checking the received frame and handing its block to the handler.
void BM_XfrDataReceive(benchmark::State& state)
{
    CBenchPort port;
    CBenchIT it(&port, 0);
    const std::vector<std::uint8_t> frame = XfrDataFrame(it);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        allocs([&] {
            CBitStreamI in(frame.data(), kFrameBytes * 8);
            if (port.Receive(in) != 0)
                std::abort();
        });
    }
    benchmark::DoNotOptimize(it.seen);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_XfrDataReceive);

// Both sides of one frame, as the updater and the virtual instrument do.
void BM_XfrDataWriteAndReceive(benchmark::State& state)
{
    CBenchPort port;
    CBenchIT it(&port, 0);
    const std::vector<std::uint8_t> block = Block();
    std::vector<std::uint8_t> buffer(kFrameBytes);
    AllocationCounter allocs(state);
    for (auto _ : state) {
        allocs([&] {
            CReqXfrData msg(&it);
            msg.length = kBlockBytes;
            msg.data = block.data();
            CBitStreamO out(buffer.data(), kFrameBytes * 8);
            const std::uint32_t length = msg.Write(out);
            CBitStreamI in(buffer.data(), length * 8);
            if (port.Receive(in) != 0)
                std::abort();
        });
    }
    benchmark::DoNotOptimize(it.seen);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * kFrameBytes);
}
BENCHMARK(BM_XfrDataWriteAndReceive);

// A version-3 memory layout with a full first table, received and decoded.
void BM_RpyInfoDecode(benchmark::State& state)
{
    CBenchPort port;
    CBenchIT it(&port, 3);
    CRpyInfo info(&it);
    info.tables[0].count = 16;
    for (std::uint32_t i = 0; i < 16; ++i)
        info.tables[0].regions[i] = {256, 65536, 0x100000 * i, {1, 2, 3, 4, 5, 6, 7, 8}, i};
    info.tables[1].count = 1;
    std::vector<std::uint8_t> frame(4096);
    CBitStreamO out(frame.data(), 4096 * 8);
    frame.resize(info.Write(out));
    AllocationCounter allocs(state);
    for (auto _ : state) {
        allocs([&] {
            CBitStreamI in(frame.data(), std::uint32_t(frame.size() * 8));
            if (port.Receive(in) != 0)
                std::abort();
        });
    }
    benchmark::DoNotOptimize(it.seen);
    state.counters["frameBytes"] = double(frame.size());
}
BENCHMARK(BM_RpyInfoDecode);

void PrintFigures(const Bench::CFigureReporter& runs)
{
    using Bench::PrintFigure;
    using Bench::Want;
    std::printf("\nFigures (processor time per call; speed-ups as bytewise / fast):\n");
    for (const char* size : {"64", "49130"}) {
        const std::string what = std::string("CRC-16 speed-up, ") + size + " B (us)";
        const double fast = runs.CpuSeconds(std::string("BM_Crc16/") + size);
        const double bytewise = runs.CpuSeconds(std::string("BM_Crc16Bytewise/") + size);
        // Shown as bytewise beside fast, so that the ratio is the speed-up.
        PrintFigure(what.c_str(), bytewise * 1e6, fast * 1e6, "us", Want::AtLeast, 10);
    }
    PrintFigure("write and send a 49,130-byte data frame",
                runs.CpuSeconds("BM_XfrDataWrite") * 1e6, 25, "us", Want::AtMost, 1);
    PrintFigure("receive, check and dispatch it", runs.CpuSeconds("BM_XfrDataReceive") * 1e6, 25,
                "us", Want::AtMost, 1);
    PrintFigure("allocations per data frame written",
                runs.Counter("BM_XfrDataWrite", "allocs"), 1, "", Want::AtMost, 0);
    PrintFigure("allocations per data frame received",
                runs.Counter("BM_XfrDataReceive", "allocs"), 1, "", Want::AtMost, 0);
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    Bench::CFigureReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintFigures(reporter);
    return 0;
}
