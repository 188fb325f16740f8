#include "talq/port/PortBase.h"

#include "talq/port/ProtocolBase.h"
#include "talq/port/ProtocolDummy.h"

namespace Talq::Port {

CPortBase::CPortBase()
{
    for (auto& slot : m_protocols)
        slot = &CProtocolDummy::Instance();
}

void CPortBase::RegisterProtocol(CProtocolBase* p)
{
    if (p && p->GetProtocolId() < kProtocolSlots)
        m_protocols[p->GetProtocolId()] = p;
}

void CPortBase::UnregisterProtocol(CProtocolBase* p)
{
    if (p && p->GetProtocolId() < kProtocolSlots)
        m_protocols[p->GetProtocolId()] = &CProtocolDummy::Instance();
}

wxString CPortBase::GetLayerErrorText(int code)
{
    switch (code) {
    case kPortFailure:
        return "Port failure";
    case kMessageCrcError:
        return "Message CRC error";
    case kBufferSizeError:
        return "Buffer size error";
    case kUnknownProtocol:
        return "Unknown protocol";
    case kUnregisteredProtocol:
        return "Unregistered protocol";
    case kSendFailed:
        return "Send failed";
    case kUnknownMessage:
        return "Unknown message";
    default:
        return wxString();
    }
}

wxString CPortBase::GetErrorText(const PortError& error) const
{
    if (error.code >= kPortFailure && error.code <= kUnknownMessage)
        return GetLayerErrorText(error.code);
    return GetPortErrorText(error);
}

bool CPortBase::IsRegistered(const CProtocolBase* p) const
{
    if (!p)
        return false;
    for (const CProtocolBase* slot : m_protocols)
        if (slot == p)
            return true;
    return false;
}

// Each slot is read afresh: a protocol called earlier may have changed the
// table.
void CPortBase::NotifyConnect()
{
    for (std::uint32_t i = 0; i < kProtocolSlots; ++i)
        m_protocols[i]->OnConnect();
}

void CPortBase::NotifyDisconnect()
{
    for (std::uint32_t i = 0; i < kProtocolSlots; ++i)
        m_protocols[i]->OnDisconnect();
}

void CPortBase::NotifyError(const PortError& error)
{
    for (std::uint32_t i = 0; i < kProtocolSlots; ++i)
        m_protocols[i]->OnError(error);
}

}  // namespace Talq::Port
