#pragma once

// The frame format of the USB port. All integers big-endian:
//
//   0  u32  frame length, header and check value included (18 + body)
//   4  u32  protocol id, 0 to 15
//   8  u32  protocol version of the sender
//  12  u32  message id
//  16  ...  body
//  end u16  CRC-16/CCITT-FALSE over every byte before it
//
// The concrete port moves the bytes: it supplies Write, Send and
// GetPortErrorText, builds a CBitStreamI over each received frame and calls
// Receive, and reports a non-zero result with NotifyError.

#include "talq/port/PortBase.h"

namespace Talq::Port {

class CPortUSBBase : public CPortBase {
public:
    static constexpr std::uint32_t kHeaderSize = 16;
    static constexpr std::uint32_t kTrailerSize = 2;
    static constexpr std::uint32_t kMinFrameSize = kHeaderSize + kTrailerSize;

    // Refuses a frame shorter than a header and trailer, one whose length
    // field differs from the bytes received (kBufferSizeError), a wrong
    // check value (kMessageCrcError) and a protocol id of 16 or more
    // (kUnknownProtocol); otherwise hands it to the protocol of its slot and
    // returns 0. The stream must hold exactly the received bytes.
    int Receive(CBitStreamI& stream) override;

    std::uint32_t GetHeaderSize() const override { return kHeaderSize; }
    std::uint32_t GetTrailerSize() const override { return kTrailerSize; }
    std::uint32_t GetMaxMessageSize() const override { return 0; }

    // Copies the header of the frame under dispatch; msgId is not used.
    void ReadHeader(CProtocolBase* protocol, CBitStreamI& stream, std::uint32_t msgId,
                    MsgHeader* out) override;
    // Leaves room for the length and writes protocol id, version and
    // msgId; fields are never MIDI-packed here.
    void WriteHeader(CProtocolBase* protocol, CBitStreamO& stream, std::uint32_t msgId,
                     bool* midi) override;
    void ReadTrailer(CProtocolBase* protocol, CBitStreamI& stream) override;
    // Fills in the frame length and appends the check value.
    void WriteTrailer(CProtocolBase* protocol, CBitStreamO& stream) override;
};

}  // namespace Talq::Port
