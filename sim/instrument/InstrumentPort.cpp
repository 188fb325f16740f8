/*
 * Hands outgoing frames to the sink, whichever protocol sent them; a failed stream returns 1 and
 * never gets there.
 */
#include "sim/instrument/InstrumentPort.h"

#include "talq/streams/BitStreamO.h"

namespace Sim {

int CInstrumentPort::Write(Talq::CBitStreamO& stream)
{
    if (stream.Failed())
        return 1;
    // Bits to bytes: position 96 gives 12.
    m_sink.OnFrameOut(stream.GetBuffer(), stream.GetPos() / 8);
    return 0;
}

int CInstrumentPort::Send(Talq::Port::CProtocolBase*, Talq::CBitStreamO& stream)
{
    return Write(stream);
}

wxString CInstrumentPort::GetPortErrorText(const Talq::Port::PortError& error) const
{
    return wxString::Format("Instrument port error %d", error.code);
}

}  // namespace Sim
