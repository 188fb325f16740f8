/*
 * Gives protocol tests a port with no hardware behind it, plus helpers that build and cut up
 * frames in its format. What a protocol sends passes through Send to Write, which appends the
 * bytes to sent. An incoming frame goes through Deliver into the inherited Receive, and a non-zero
 * code goes on to NotifyError. MakeFrame lays a frame out field by field while WriteFrame has a
 * message write itself, so a test can hold one against the other.
 */
#include "TestPort.h"

#include <memory>

#include "talq/port/Crc16.h"
#include "talq/port/MsgBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace TalqTest {

int CTestPort::Write(Talq::CBitStreamO& stream)
{
    // GetPos counts bits: a 22-byte frame leaves it at 176, and 176 / 8 gives the end of the copy.
    sent.emplace_back(stream.GetBuffer(), stream.GetBuffer() + stream.GetPos() / 8);
    return 0;
}

int CTestPort::Send(Talq::Port::CProtocolBase*, Talq::CBitStreamO& stream)
{
    return Write(stream);
}

wxString CTestPort::GetPortErrorText(const Talq::Port::PortError&) const
{
    return "Test port error";
}

void CTestPort::ReadHeader(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamI& stream,
                           std::uint32_t msgId, Talq::Port::MsgHeader* out)
{
    // The base runs first, so that m_midi is the value left in out.
    CPortUSBBase::ReadHeader(protocol, stream, msgId, out);
    if (out)
        out->midi = m_midi;
}

void CTestPort::WriteHeader(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamO& stream,
                            std::uint32_t msgId, bool* midi)
{
    CPortUSBBase::WriteHeader(protocol, stream, msgId, midi);
    if (midi)
        *midi = m_midi;
}

int CTestPort::Deliver(const Bytes& frame)
{
    // Exactly the frame's bytes, so that ASan sees any read beyond them.
    auto copy = std::make_unique<std::uint8_t[]>(frame.size());
    std::copy(frame.begin(), frame.end(), copy.get());
    Talq::CBitStreamI stream(copy.get(), std::uint32_t(frame.size() * 8));
    const int code = Receive(stream);
    if (code != 0)
        NotifyError(Talq::Port::PortError{code, 0});
    return code;
}

Bytes WriteFrame(Talq::Port::CMsgBase& msg, std::uint32_t bufferBytes)
{
    Bytes buffer(bufferBytes, 0xEE);
    Talq::CBitStreamO stream(buffer.data(), bufferBytes * 8);
    const std::uint32_t length = msg.Write(stream);
    buffer.resize(length);
    return buffer;
}

Bytes MakeFrame(std::uint32_t protocolId, std::uint32_t version, std::uint32_t msgId,
                const Bytes& body)
{
    Bytes frame;
    auto put32 = [&frame](std::uint32_t v) {
        for (int shift = 24; shift >= 0; shift -= 8)
            frame.push_back(std::uint8_t(v >> shift));
    };
    // The length counts the whole frame: 16 header bytes, the body and 2 check bytes, so an empty
    // body gives 18.
    put32(std::uint32_t(body.size() + 18));
    put32(protocolId);
    put32(version);
    put32(msgId);
    frame.insert(frame.end(), body.begin(), body.end());
    // Computed once length, header and body are in place, as it covers them all; it goes out high
    // byte first.
    const std::uint16_t crc = Talq::Port::Crc16(frame.data(), frame.size());
    frame.push_back(std::uint8_t(crc >> 8));
    frame.push_back(std::uint8_t(crc));
    return frame;
}

Bytes BodyOf(const Bytes& frame)
{
    // Below 18 bytes the two iterators would cross and the range would be invalid.
    if (frame.size() < 18)
        return {};
    return Bytes(frame.begin() + 16, frame.end() - 2);
}

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const Bytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace TalqTest
