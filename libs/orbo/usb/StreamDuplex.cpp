#include "orbo/usb/StreamDuplex.h"

#include "orbo/usb/Factory.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/XUSBException.h"

namespace Orbo::USB {

wxBEGIN_EVENT_TABLE(CStreamDuplex, CEventHandlerEx)
    EVT_USB_EVENT(EVT_USB_DEVICE_ARRIVED, wxID_ANY, CStreamDuplex::OnDeviceArrived)
wxEND_EVENT_TABLE()

CStreamDuplex::CStreamDuplex(CFactory* owner, const DeviceFilter& filter, wxEvtHandler* target,
                             int id)
    : CEventHandlerEx(id), m_owner(owner), m_manager(owner->GetManager()), m_filter(filter)
{
    SetTarget(target);
    PushHandler(owner, this);
}

CStreamDuplex::CStreamDuplex(CFactory* owner, uint8_t slot, wxEvtHandler* target, int id)
    : CEventHandlerEx(id), m_owner(owner), m_manager(owner->GetManager()), m_slot(slot),
      m_filter(-1, 0)
{
    SetTarget(target);
    try {
        m_manager->OpenPort(slot, this, true);
        if (const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot))
            m_filter = DeviceFilter(info->productId, info->kind);
        PostSimple(EVT_USB_STREAM_CONNECTED);
    } catch (const XUSBException& e) {
        // Keeps the slot: neither connected nor pending until replaced.
        PostError(e.GetResult());
    }
    PushHandler(owner, this);
}

CStreamDuplex::~CStreamDuplex()
{
    RemoveHandler(m_owner, this);
    const uint8_t slot = m_slot.load();
    if (slot != kNoSlot && m_manager->HasDevice(slot)) {
        try {
            m_manager->ClosePort(slot);
        } catch (const XUSBException&) {
            // The device is gone either way; nothing to tell anyone.
        }
    }
}

bool CStreamDuplex::IsConnected() const
{
    const uint8_t slot = m_slot.load();
    return slot != kNoSlot && m_manager->IsOpen(slot);
}

CUSBDeviceInfo* CStreamDuplex::GetDeviceInfo() const
{
    const uint8_t slot = m_slot.load();
    return slot == kNoSlot ? nullptr : m_manager->GetDeviceInfo(slot);
}

void CStreamDuplex::Close()
{
    const uint8_t slot = m_slot.load();
    if (slot != kNoSlot && m_manager->HasDevice(slot))
        m_manager->ClosePort(slot);
}

int CStreamDuplex::WriteAsync(const uint8_t* data, size_t size, intptr_t tag)
{
    return m_manager->WriteAsync(static_cast<int8_t>(m_slot.load()), data, size, tag);
}

int CStreamDuplex::WriteSync(const uint8_t* data, size_t size)
{
    return m_manager->WriteSync(static_cast<int8_t>(m_slot.load()), data, size);
}

// GUI thread: a device was identified; take it when it is ours.
void CStreamDuplex::OnDeviceArrived(CEvent& event)
{
    if (!m_enabled.load())
        return;
    const uint8_t slot = event.GetSlot();
    const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot);
    if (!info)
        return;
    if (m_slot.load() != kNoSlot || !m_filter.Matches(*info)) {
        event.Skip();
        return;
    }
    m_slot.store(slot);
    try {
        m_manager->OpenPort(slot, this, true);
        PostSimple(EVT_USB_STREAM_CONNECTED);
    } catch (const XUSBException& e) {
        m_slot.store(kNoSlot);
        PostError(e.GetResult());
    }
}

void CStreamDuplex::PostSimple(wxEventType type)
{
    CEvent event(type, m_slot.load(), this);
    PostEvent(event);
}

void CStreamDuplex::PostError(const USBResult& result)
{
    CResultEvent event(EVT_USB_STREAM_ERROR, m_slot.load(), this, result);
    PostEvent(event);
}

// Event-listener thread.
void CStreamDuplex::OnInterrupt(const USBResult& result, const uint8_t* data, int count)
{
    auto* event = new CIOEvent(EVT_USB_STREAM_INTERRUPT, m_slot.load(), this, result);
    event->SetData(data, count);
    PostOwnedEvent(event);
}

// Completion thread. The bytes are copied here, before the manager starts
// the next read into its buffer.
void CStreamDuplex::OnRead(const USBResult& result, const uint8_t* data, int count)
{
    auto* event = new CIOEvent(EVT_USB_STREAM_READ, m_slot.load(), this, result);
    event->SetData(data, count);
    PostOwnedEvent(event);
}

// Completion thread.
void CStreamDuplex::OnWrite(const USBResult& result, int count, intptr_t tag, int writeId)
{
    CIOEvent event(EVT_USB_STREAM_WRITTEN, m_slot.load(), this, result);
    event.SetData(nullptr, count);
    event.SetTag(tag);
    event.SetWriteId(writeId);
    PostEvent(event);
}

// Completion thread.
void CStreamDuplex::OnError(const USBResult& result)
{
    if (m_enabled.load())
        PostError(result);
}

// GUI thread: the device left while open; the stream waits again.
void CStreamDuplex::OnDisconnect()
{
    PostSimple(EVT_USB_STREAM_DISCONNECTED);
    m_slot.store(kNoSlot);
}

}  // namespace Orbo::USB
