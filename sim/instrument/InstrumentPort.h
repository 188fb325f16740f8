#pragma once

// The instrument's end of the USB frame format: frames are checked and
// dispatched as the updater's port does it, and every frame a protocol
// sends goes to one sink (the instrument, which decides when and how it
// leaves).

#include <cstddef>
#include <cstdint>

#include "talq/port/PortUSBBase.h"

namespace Sim {

class IFrameSink {
public:
    virtual ~IFrameSink() = default;
    // A frame a protocol sends; the bytes are valid during the call.
    virtual void OnFrameOut(const std::uint8_t* frame, std::size_t size) = 0;
};

class CInstrumentPort : public Talq::Port::CPortUSBBase {
public:
    CInstrumentPort(IFrameSink& sink, std::uint32_t maxMessageSize)
        : m_sink(sink), m_maxMessageSize(maxMessageSize)
    {
    }

    int Write(Talq::CBitStreamO& stream) override;
    int Send(Talq::Port::CProtocolBase* protocol, Talq::CBitStreamO& stream) override;
    std::uint32_t GetMaxMessageSize() const override { return m_maxMessageSize; }
    wxString GetPortErrorText(const Talq::Port::PortError& error) const override;

    // The header of the frame under dispatch.
    const Talq::Port::MsgHeader& Current() const { return m_current; }

private:
    IFrameSink& m_sink;
    const std::uint32_t m_maxMessageSize;
};

}  // namespace Sim
