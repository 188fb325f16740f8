#pragma once

// A port of the tests' own: the USB frame format, frames that protocols
// send are recorded instead of transmitted, and received frames are handed
// in with Deliver. In MIDI mode it asks for MIDI-packed fields, as a port
// over a MIDI link would.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "talq/port/MsgBase.h"
#include "talq/port/PortUSBBase.h"

namespace TalqTest {

using Bytes = std::vector<std::uint8_t>;

class CTestPort : public Talq::Port::CPortUSBBase {
public:
    explicit CTestPort(bool midi = false) : m_midi(midi) {}

    int Write(Talq::CBitStreamO& stream) override;
    int Send(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamO& stream) override;
    std::uint32_t GetMaxMessageSize() const override { return 65536 + 32; }
    wxString GetPortErrorText(const Talq::Port::PortError& error) const override;
    void ReadHeader(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamI& stream,
                    std::uint32_t msgId, Talq::Port::MsgHeader* out) override;
    void WriteHeader(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamO& stream,
                     std::uint32_t msgId, bool* midi) override;

    // Receives frame from a buffer of exactly its size, as the USB port
    // does, and reports a refusal to every protocol. Returns the code of
    // Receive.
    int Deliver(const Bytes& frame);

    std::vector<Bytes> sent;

private:
    bool m_midi;
};

// The frame of msg as written through port (any msg whose protocol uses it).
Bytes WriteFrame(Talq::Port::CMsgBase& msg, std::uint32_t bufferBytes = 70000);

// A frame of the USB format around body, with correct length and check value.
Bytes MakeFrame(std::uint32_t protocolId, std::uint32_t version, std::uint32_t msgId,
                const Bytes& body);

// The body of a frame: the bytes between header and check value.
Bytes BodyOf(const Bytes& frame);

// The parts one after the other.
Bytes Cat(std::initializer_list<Bytes> parts);

}  // namespace TalqTest
