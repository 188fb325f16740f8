/*
 * Gives protocols notice handlers that do nothing, so a derived class overrides just those it
 * needs, and passes finished frames to the port.
 */
#include "talq/port/ProtocolBase.h"

#include "talq/port/PortBase.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Port {

void CProtocolBase::OnSent(int)
{
}

void CProtocolBase::OnConnect()
{
}

void CProtocolBase::OnDisconnect()
{
}

void CProtocolBase::OnError(const PortError&)
{
}

int CProtocolBase::Send(CBitStreamO& stream)
{
    if (!m_port)
        return kPortFailure;
    if (stream.Failed())
        return kSendFailed;
    return m_port->Send(this, stream);
}

wxString CProtocolBase::GetErrorText(const PortError& error) const
{
    // Without a port, codes outside 1 to 7 give an empty text.
    return m_port ? m_port->GetErrorText(error) : CPortBase::GetLayerErrorText(error.code);
}

}  // namespace Talq::Port
