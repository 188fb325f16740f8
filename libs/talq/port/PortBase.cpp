/*
 * Keeps the table that routes frames and notices to protocols, and the texts of the port layer's
 * own error codes. The constructor fills the slots with the shared dummy and unregistering puts it
 * back, so the notify loops call through every slot without a null test. Registering only stores a
 * pointer, so a protocol must stay alive while it stands in a slot.
 */
#include "talq/port/PortBase.h"

#include <iterator>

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
    // Indexed by the code, 1 to 7.
    static constexpr const char* kTexts[] = {
        "Port failure",          "Message CRC error", "Buffer size error", "Unknown protocol",
        "Unregistered protocol", "Send failed",       "Unknown message",
    };
    // Ties the table to the enum: code 1 reads entry 0 and code 7 entry 6, so a new layer code
    // needs its text here.
    static_assert(std::size(kTexts) == kUnknownMessage);
    if (code < kPortFailure || code > kUnknownMessage)
        return wxString();
    return kTexts[code - kPortFailure];
}

wxString CPortBase::GetErrorText(const PortError& error) const
{
    if (error.code >= kPortFailure && error.code <= kUnknownMessage)
        return GetLayerErrorText(error.code);
    return GetPortErrorText(error);
}

// Compares addresses only and never calls into p. The dummy itself counts as registered while a
// slot is empty.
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
