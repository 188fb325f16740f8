#include "orbo/usb/IOEvent.h"

#include <cstring>

namespace Orbo::USB {

CIOEvent::CIOEvent(const CIOEvent& other)
    : CResultEvent(other), m_tag(other.m_tag), m_writeId(other.m_writeId)
{
    SetData(other.m_data.get(), other.m_length);
}

void CIOEvent::SetData(const uint8_t* data, int length)
{
    m_data.reset();
    m_length = length;
    if (data && length > 0) {
        m_data.reset(new uint8_t[length]);
        std::memcpy(m_data.get(), data, static_cast<size_t>(length));
    }
}

}  // namespace Orbo::USB
