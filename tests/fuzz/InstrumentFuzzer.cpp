// Arbitrary frames into the virtual instrument's receive path, one after
// another, so that the search reaches transfers, reboots and faults. The
// instrument must answer or drop each frame without reading outside it or
// writing outside its memories.
//
// Input: one mode byte, then frames, each a big-endian u16 size and that
// many bytes.
//   mode % 5   the IT version the instrument offers (0 to 4)
//   bit 3      length field and check value of each frame are set to match
//              it, so that the search reaches the handlers behind the checks
//   bit 4      faults on: a failing erase, data block and end checksum, and
//              a dropped, a corrupted and a bulk-error reply

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>

#include "sim/instrument/Instrument.h"
#include "talq/port/Crc16.h"
#include "talq/port/PortUSBBase.h"

namespace {

class CNullLink : public Sim::IInstrumentLink {
public:
    int Connect(const Sim::Identity&) override { return 0; }
    void Disconnect() override {}
    void SendFrame(const std::uint8_t* frame, std::size_t size) override
    {
        std::uint32_t sum = 0;
        for (std::size_t i = 0; i < size; ++i)
            sum += frame[i];
        g_sink = sum;
    }
    void SendBulkInError(std::uint32_t) override {}
    void SendInterruptError(std::uint32_t) override {}
    void RefuseWrites() override {}
    void HangUp() override {}
    void Die() override {}
    bool Wait(int) override { return true; }

    static inline volatile std::uint32_t g_sink;
};

Sim::InstrumentSettings Settings(std::uint8_t mode)
{
    Sim::InstrumentSettings s;
    s.startMode = Sim::Mode::UpdateMode;
    s.itVersion = mode % 5;
    // Small memories, so that random ranges reach their ends.
    s.flashSectors = 4;
    s.sectorSize = 256;
    s.flashAddress = 0x1000;
    s.ramAddress = 0x80000000;
    s.ramSize = 1024;
    if (mode & 0x10) {
        s.failEraseSector = 2;
        s.failDataBlock = 3;
        s.wrongEndChecksum = (mode & 0x20) != 0;
        s.dropReplyTo = Sim::MessageRef{2, 0, 2};
        s.corruptCrcOf = Sim::MessageRef{7, 0, 1};
        s.bulkInErrorOn = Sim::MessageRef{7, 2, 1};
        s.interruptErrorOn = Sim::MessageRef{6, 4, 1};
    }
    return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 200000)
        return 0;
    const std::uint8_t mode = data[0];
    CNullLink link;
    Sim::CInstrument instrument(Settings(mode), {}, link);
    instrument.Plug();

    std::size_t at = 1;
    while (at + 2 <= size) {
        const std::size_t n = std::min<std::size_t>(std::size_t(data[at]) << 8 | data[at + 1], size - at - 2);
        at += 2;
        // Exactly the frame's bytes, so that ASan sees any read beyond them.
        std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[n ? n : 1]);
        std::copy(data + at, data + at + n, frame.get());
        at += n;
        if ((mode & 0x08) && n >= Talq::Port::CPortUSBBase::kMinFrameSize) {
            for (int i = 0; i < 4; ++i)
                frame[i] = std::uint8_t(n >> (24 - 8 * i));
            const std::uint16_t crc = Talq::Port::Crc16(frame.get(), n - 2);
            frame[n - 2] = std::uint8_t(crc >> 8);
            frame[n - 1] = std::uint8_t(crc);
        }
        instrument.Receive(frame.get(), n);
    }
    return 0;
}
