#include "orbo/usb/StreamDuplex.h"

#include <wx/thread.h>

#include "orbo/usb/DeviceSlot.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/LoopWake.h"
#include "orbo/usb/StreamEventQueue.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/USBMan.h"
#include "orbo/usb/XUSBException.h"

namespace Orbo::USB {

namespace {
// Records before the queue grows: far more than a request and its answers
// need; an interrupt flood grows it once.
constexpr size_t kQueueRecords = 64;
}  // namespace

// The stream's queue and the wake-up of its GUI side. A delivery in progress
// shares it, so that a handler that deletes the stream does not take the
// bytes it is reading from under it.
struct CStreamDuplex::Inbox {
    explicit Inbox(CStreamDuplex* stream)
        : queue(kIOBufferSize, kQueueRecords), wake([this, stream] {
              if (alive)
                  stream->DeliverQueued();
              else
                  wake.Reset();  // nobody takes any more; a watched event would stay due
          })
    {
    }
    CStreamEventQueue queue;
    bool alive = true;  // GUI thread: false once the stream is deleted
    CLoopWake wake;
};

wxBEGIN_EVENT_TABLE(CStreamDuplex, CEventHandlerEx)
    EVT_USB_EVENT(EVT_USB_DEVICE_ARRIVED, wxID_ANY, CStreamDuplex::OnDeviceArrived)
wxEND_EVENT_TABLE()

CStreamDuplex::CStreamDuplex(CFactory* owner, const DeviceFilter& filter, wxEvtHandler* target,
                             int id)
    : CEventHandlerEx(id), m_owner(owner), m_manager(owner->GetManager()),
      m_inbox(std::make_shared<Inbox>(this)), m_filter(filter), m_reserved(filter.serial)
{
    SetTarget(target);
    m_manager->AddReservation(m_reserved);
    PushHandler(owner, this);
}

CStreamDuplex::CStreamDuplex(CFactory* owner, uint8_t slot, const DeviceFilter& filter,
                             wxEvtHandler* target, int id)
    : CEventHandlerEx(id), m_owner(owner), m_manager(owner->GetManager()),
      m_inbox(std::make_shared<Inbox>(this)), m_slot(slot), m_filter(-1, 0),
      m_reserved(filter.serial)
{
    SetTarget(target);
    m_manager->AddReservation(m_reserved);
    try {
        OpenPort(slot);
        if (const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot)) {
            // A port that follows one instrument must not take another of
            // its kind when it comes back.
            m_filter = DeviceFilter(info->productId, info->kind);
            m_filter.serial = filter.serial;
        }
        PostSimple(EVT_USB_STREAM_CONNECTED);
    } catch (const XUSBException& e) {
        // The device may have gone between its identification and this
        // open (or come back since): the stream waits for it as a pending
        // one would, instead of holding a slot it never opened.
        m_slot.store(kNoSlot);
        m_filter = filter;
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
    // No worker thread calls in any more. What was posted and not yet
    // delivered goes on as it would have through the toolkit's queue.
    StreamRecord record;
    while (m_inbox->queue.Take(record)) {
        Deliver(record, false);
        m_inbox->queue.Done(record);
    }
    m_inbox->alive = false;
    m_manager->RemoveReservation(m_reserved);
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

void CStreamDuplex::OpenPort(uint8_t slot)
{
    m_openCount.fetch_add(1);
    m_triedSlot = slot;
    m_manager->OpenPort(slot, this, true);
}

// GUI thread: a device was identified; take it when it is ours.
void CStreamDuplex::OnDeviceArrived(CEvent& event)
{
    const uint8_t slot = event.GetSlot();
    const CUSBDeviceInfo* info = m_manager->GetDeviceInfo(slot);
    if (!info)
        return;
    if (!m_enabled.load()) {
        // Held back from the device it could take; any other goes on to
        // the port that follows it.
        if (!m_filter.Matches(*info))
            event.Skip();
        return;
    }
    if (m_manager->GetDevicePath(slot) != event.GetPath()) {
        event.Skip();  // about a device that has left the slot since: not ours to open
        return;
    }
    if (m_slot.load() != kNoSlot || !m_filter.Matches(*info)) {
        event.Skip();
        return;
    }
    m_slot.store(slot);
    try {
        OpenPort(slot);
        PostSimple(EVT_USB_STREAM_CONNECTED);
    } catch (const XUSBException& e) {
        m_slot.store(kNoSlot);
        PostError(e.GetResult());
    }
}

// The worker threads wake the loop through the queue's watched event. What
// the GUI thread posts itself (connections, disconnections, failed opens:
// seldom) asks for its delivery through the toolkit's own queue, so that it
// comes as the toolkit's queued events do, also to a caller that only runs
// those.
void CStreamDuplex::Post(StreamRecord& record, const uint8_t* data, int count)
{
    record.slot = m_slot.load();
    record.openCount = m_openCount.load();
    if (!m_inbox->queue.Push(record, data, count))
        return;
    if (wxIsMainThread())
        CallAfter(&CStreamDuplex::DeliverQueued);
    else
        m_inbox->wake.Signal();
}

void CStreamDuplex::PostSimple(wxEventType type)
{
    StreamRecord record;
    record.type = type;
    Post(record);
}

void CStreamDuplex::PostError(const USBResult& result)
{
    StreamRecord record;
    record.type = EVT_USB_STREAM_ERROR;
    record.result = result;
    Post(record);
}

// Event-listener thread.
void CStreamDuplex::OnInterrupt(const USBResult& result, const uint8_t* data, int count)
{
    StreamRecord record;
    record.type = EVT_USB_STREAM_INTERRUPT;
    record.result = result;
    record.length = count;
    Post(record, data, count);
}

// Completion thread. The bytes are copied into the queue before the manager
// can start the next read into its buffer (it starts none before the GUI
// thread takes this record).
void CStreamDuplex::OnRead(const USBResult& result, const uint8_t* data, int count)
{
    StreamRecord record;
    record.type = EVT_USB_STREAM_READ;
    record.result = result;
    record.length = count;
    Post(record, data, count);
}

// Completion thread, or the GUI thread for a write outstanding when the
// device goes (before OnDisconnect).
void CStreamDuplex::OnWrite(const USBResult& result, int count, intptr_t tag, int writeId)
{
    StreamRecord record;
    record.type = EVT_USB_STREAM_WRITTEN;
    record.result = result;
    record.length = count;
    record.tag = tag;
    record.writeId = writeId;
    Post(record);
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

// GUI thread. Forgets the wake-up first: a record pushed from now on either
// is taken below or asks for a new one.
void CStreamDuplex::DeliverQueued()
{
    const std::shared_ptr<Inbox> inbox = m_inbox;
    inbox->wake.Reset();
    StreamRecord record;
    while (inbox->queue.Take(record)) {
        if (record.type == EVT_USB_STREAM_READ)
            ContinueReading(record);
        Deliver(record, true);
        inbox->queue.Done(record);
        if (!inbox->alive)
            return;  // a handler deleted the stream
    }
}

// GUI thread: the bytes of the last read have been handed on; the next read
// may start, unless reading has ended or the record is of an earlier open.
void CStreamDuplex::ContinueReading(const StreamRecord& record)
{
    if (record.result.Ok() && record.openCount == m_openCount.load() &&
        record.slot == m_slot.load() && record.slot != kNoSlot)
        m_manager->ContinueReading(record.slot);
}

void CStreamDuplex::Deliver(const StreamRecord& record, bool now)
{
    wxEvtHandler* target = GetTarget() ? GetTarget() : this;
    auto send = [&](wxEvent& event) {
        event.SetId(GetId());
        if (now)
            target->SafelyProcessEvent(event);
        else
            target->AddPendingEvent(event);
    };
    if (record.type == EVT_USB_STREAM_READ || record.type == EVT_USB_STREAM_WRITTEN ||
        record.type == EVT_USB_STREAM_INTERRUPT) {
        CIOEvent event(record.type, record.slot, this, record.result);
        event.LendData(record.Data(), record.length);
        event.SetTag(record.tag);
        event.SetWriteId(record.writeId);
        send(event);
    } else if (record.type == EVT_USB_STREAM_ERROR) {
        CResultEvent event(record.type, record.slot, this, record.result);
        send(event);
    } else {
        CEvent event(record.type, record.slot, this);
        send(event);
    }
}

}  // namespace Orbo::USB
