// Arbitrary bytes through the port's Receive into the Ctrl, IT and UI
// dispatchers. Every message that reaches a handler is written out again,
// so the writers see whatever field values a reader can produce.
//
// Input: one mode byte, then the frame.
//   mode % 5   the version of the IT dispatcher (0 to 4)
//   bit 3      fields are MIDI-packed, as over a MIDI link
//   bit 4      length field and check value are set to match the frame, so
//              that the search reaches the decoders behind the checks

#include <cstddef>
#include <cstdint>
#include <memory>

#include "talq/port/Crc16.h"
#include "talq/port/PortUSBBase.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/ui/UIBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace {

using namespace Talq;
using namespace Talq::Port;

// A port with no link behind it: whatever is written or sent is dropped and reported as 0, while
// receiving stays that of CPortUSBBase. The packing flag is forced on headers read and written
// alike, so one run uses one packing in both directions.
class CFuzzPort : public CPortUSBBase {
public:
    explicit CFuzzPort(bool midi) : m_midi(midi) {}
    int Write(CBitStreamO&) override { return 0; }
    int Send(CProtocolBase*, CBitStreamO&) override { return 0; }
    wxString GetPortErrorText(const PortError&) const override { return wxString(); }
    void ReadHeader(CProtocolBase* p, CBitStreamI& s, std::uint32_t id, MsgHeader* out) override
    {
        // The base goes first, as it reads the header from the stream; the flag is set afterwards
        // so that nothing the base stores there replaces it.
        CPortUSBBase::ReadHeader(p, s, id, out);
        if (out)
            out->midi = m_midi;
    }
    void WriteHeader(CProtocolBase* p, CBitStreamO& s, std::uint32_t id, bool* midi) override
    {
        CPortUSBBase::WriteHeader(p, s, id, midi);
        if (midi)
            *midi = m_midi;
    }

private:
    bool m_midi;
};

// Writes a received message again and touches every byte of a block.
template <class Msg>
void Echo(const Msg& msg)
{
    // Static, to keep 70,000 bytes off the stack. Messages overwrite each other here, which does
    // no harm because the output is not compared with anything: the run of the writer is itself
    // the test. The stream takes its size in bits, hence the factor 8.
    static std::uint8_t buffer[70000];
    Msg copy = msg;
    CBitStreamO out(buffer, sizeof buffer * 8);
    copy.Write(out);
}

// Volatile, so the compiler must carry out each store and cannot drop the reads that lead to it.
volatile std::uint32_t g_sink;

// Reads as many bytes as the message claims to hold, so a length larger than the block behind it
// shows up as a bad read under ASan. With length 0 the pointer is not used.
void Touch(const std::uint8_t* data, std::uint32_t length)
{
    std::uint32_t sum = 0;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += data[i];
    g_sink = sum;
}

// FUZZ_ECHO(ReqBoot) becomes OnReqBoot(const CReqBoot&). The type name is unqualified, so each
// class below needs an alias for it; override makes the build fail if the base has no such
// handler.
#define FUZZ_ECHO(Name) \
    void On##Name(const C##Name& msg) override { Echo(msg); }

namespace Ctrl = Talq::Protocol::Ctrl;
namespace IT = Talq::Protocol::IT;
namespace UI = Talq::Protocol::UI;

class CCtrl : public Ctrl::CCtrlBase {
public:
    using CCtrlBase::CCtrlBase;
    using CReqSetSerial = Ctrl::CReqSetSerial;
    using CQryVersionSpec = Ctrl::CQryVersionSpec;
    using CReqBoot = Ctrl::CReqBoot;
    using CReqReboot = Ctrl::CReqReboot;
    using CQryProtocol = Ctrl::CQryProtocol;
    using CQryVersion = Ctrl::CQryVersion;
    using CAckSetSerial = Ctrl::CAckSetSerial;
    using CRpyVersionSpec = Ctrl::CRpyVersionSpec;
    using CRpyProtocol = Ctrl::CRpyProtocol;
    using CRpyVersion = Ctrl::CRpyVersion;
    FUZZ_ECHO(ReqSetSerial)
    FUZZ_ECHO(QryVersionSpec)
    FUZZ_ECHO(ReqBoot)
    FUZZ_ECHO(ReqReboot)
    FUZZ_ECHO(QryProtocol)
    FUZZ_ECHO(QryVersion)
    FUZZ_ECHO(AckSetSerial)
    FUZZ_ECHO(RpyVersionSpec)
    FUZZ_ECHO(RpyProtocol)
    FUZZ_ECHO(RpyVersion)
};

// Messages with a data block or tables have handlers written out by hand, since echoing alone need
// not read what their lengths and counts claim. The others go through the macro.
class CIT : public IT::CITBase {
public:
    using CITBase::CITBase;
    using CReqIdentify = IT::CReqIdentify;
    using CReqUpdRefChecksum = IT::CReqUpdRefChecksum;
    using CReqChecksum = IT::CReqChecksum;
    using CReqMemDump = IT::CReqMemDump;
    using CReqReset = IT::CReqReset;
    using CReqErase = IT::CReqErase;
    using CReqXfrEnd = IT::CReqXfrEnd;
    using CReqXfrBegin = IT::CReqXfrBegin;
    using CQryInfo = IT::CQryInfo;
    using CAckIdentify = IT::CAckIdentify;
    using CAckUpdRefChecksum = IT::CAckUpdRefChecksum;
    using CRpyChecksum = IT::CRpyChecksum;
    using CAckMemWrite = IT::CAckMemWrite;
    using CAckReset = IT::CAckReset;
    using CAckErase = IT::CAckErase;
    using CAckXfrEnd = IT::CAckXfrEnd;
    using CAckXfrData = IT::CAckXfrData;
    using CAckXfrBegin = IT::CAckXfrBegin;
    FUZZ_ECHO(ReqIdentify)
    FUZZ_ECHO(ReqUpdRefChecksum)
    FUZZ_ECHO(ReqChecksum)
    FUZZ_ECHO(ReqMemDump)
    FUZZ_ECHO(ReqReset)
    FUZZ_ECHO(ReqErase)
    FUZZ_ECHO(ReqXfrEnd)
    FUZZ_ECHO(ReqXfrBegin)
    FUZZ_ECHO(QryInfo)
    FUZZ_ECHO(AckIdentify)
    FUZZ_ECHO(AckUpdRefChecksum)
    FUZZ_ECHO(RpyChecksum)
    FUZZ_ECHO(AckMemWrite)
    FUZZ_ECHO(AckReset)
    FUZZ_ECHO(AckErase)
    FUZZ_ECHO(AckXfrEnd)
    FUZZ_ECHO(AckXfrData)
    FUZZ_ECHO(AckXfrBegin)

    void OnReqXfrData(const IT::CReqXfrData& msg) override
    {
        Touch(msg.data, msg.length);
        Echo(msg);
    }
    void OnReqMemWrite(const IT::CReqMemWrite& msg) override
    {
        Touch(msg.data, msg.length);
        Echo(msg);
    }
    void OnAckMemDump(const IT::CAckMemDump& msg) override
    {
        Touch(msg.data, msg.length);
        Echo(msg);
    }
    void OnRpyInfo(const IT::CRpyInfo& msg) override
    {
        // Walks each table as far as its own decoded count says, so a count beyond the stored
        // regions would be read here. Each store to the volatile sink keeps its read alive.
        for (std::uint32_t t = 0; t < IT::CRpyInfo::kTables; ++t)
            for (std::uint32_t i = 0; i < msg.RegionCount(t); ++i)
                g_sink = msg.tables[t].regions[i].sectorSize;
        Echo(msg);
    }
};

class CUI : public UI::CUIBase {
public:
    using CUIBase::CUIBase;
    using CReqProgress = UI::CReqProgress;
    using CQryInfo = UI::CQryInfo;
    using CReqEnd = UI::CReqEnd;
    using CReqBegin = UI::CReqBegin;
    using CAckEnd = UI::CAckEnd;
    using CAckBegin = UI::CAckBegin;
    FUZZ_ECHO(ReqProgress)
    FUZZ_ECHO(QryInfo)
    FUZZ_ECHO(ReqEnd)
    FUZZ_ECHO(ReqBegin)
    FUZZ_ECHO(AckEnd)
    FUZZ_ECHO(AckBegin)

    void OnReqText(const UI::CReqText& msg) override
    {
        // The text is read by the message's length, not up to a terminating zero.
        Touch(reinterpret_cast<const std::uint8_t*>(msg.GetText()), msg.length);
        Echo(msg);
    }
    void OnRpyInfo(const UI::CRpyInfo& msg) override
    {
        // The received count alone bounds this walk, so it tests that the reader keeps count
        // within the entries.
        for (std::uint32_t i = 0; i < msg.count; ++i)
            g_sink = msg.entries[i].kind;
        Echo(msg);
    }
};

#undef FUZZ_ECHO

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // One byte is needed for the mode. The upper limit equals the size of Echo's buffer.
    if (size < 1 || size > 70000)
        return 0;
    // For example 0x1b is 27: 27 % 5 gives version 2, and bits 3 and 4 are both set, so fields are
    // packed and the frame is patched. The low three bits run through eight values in a row, so
    // each version can occur with each setting of the two flags.
    const std::uint8_t mode = data[0];
    const std::size_t n = size - 1;
    // Exactly the frame's bytes, so that ASan sees any read beyond them.
    std::unique_ptr<std::uint8_t[]> frame(new std::uint8_t[n ? n : 1]);
    std::copy(data + 1, data + size, frame.get());
    // A frame below the minimum size is passed on as it came, which also keeps n - 2 from wrapping
    // round.
    if ((mode & 0x10) && n >= CPortUSBBase::kMinFrameSize) {
        // Big-endian, and counting the whole frame with this field and the check value: n = 300
        // gives 00 00 01 2c.
        for (int i = 0; i < 4; ++i)
            frame[i] = std::uint8_t(n >> (24 - 8 * i));
        // Must follow the length field, which the check value covers; its own two bytes at the end
        // are left out.
        const std::uint16_t crc = Crc16(frame.get(), n - 2);
        frame[n - 2] = std::uint8_t(crc >> 8);
        frame[n - 1] = std::uint8_t(crc);
    }

    // Declared before the dispatchers that are given its address, so it is destroyed after them.
    CFuzzPort port((mode & 0x08) != 0);
    CCtrl ctrl(&port);
    CIT it(&port, mode % 5);
    CUI ui(&port);
    port.RegisterProtocol(&ctrl);
    port.RegisterProtocol(&it);
    port.RegisterProtocol(&ui);

    // The stream counts in bits; at most 69,999 bytes make 559,992, well within 32 bits.
    CBitStreamI stream(frame.get(), std::uint32_t(n * 8));
    const int code = port.Receive(stream);
    // A refused frame is passed to the error notification, so that path is run on arbitrary input
    // too. It is an ordinary result, not a finding.
    if (code != 0)
        port.NotifyError(PortError{code, 0});
    return 0;
}
