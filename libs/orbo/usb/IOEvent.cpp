/*
 * Switches an event's bytes between owned and lent; copying goes through SetData, so lent bytes
 * become owned.
 */
#include "orbo/usb/IOEvent.h"

#include <cstring>

namespace Orbo::USB {

CIOEvent::CIOEvent(const CIOEvent& other)
    : CResultEvent(other), m_tag(other.m_tag), m_writeId(other.m_writeId)
{
    SetData(other.m_bytes, other.m_length);
}

void CIOEvent::SetData(const uint8_t* data, int length)
{
    // Freed before the copy, so data must not point into this event's own buffer.
    m_owned.reset();
    m_bytes = nullptr;
    m_length = length;
    if (data && length > 0) {
        m_owned.reset(new uint8_t[length]);
        std::memcpy(m_owned.get(), data, static_cast<size_t>(length));
        m_bytes = m_owned.get();
    }
}

void CIOEvent::LendData(const uint8_t* data, int length)
{
    m_owned.reset();
    m_bytes = length > 0 ? data : nullptr;
    // Kept as given: -1 leaves m_bytes null, yet GetLength returns -1.
    m_length = length;
}

}  // namespace Orbo::USB
