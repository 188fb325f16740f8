// The manager's two worker threads. Neither touches GUI or protocol
// objects: they call the slot's stream, which only posts events, and queue
// the next read to the GUI thread.

#include <cerrno>
#include <vector>

#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/IStreamCallback.h"
#include "orbo/usb/USBMan.h"

namespace Orbo::USB {

using Driver::Completion;
using Driver::Handle;
using Driver::InvalidHandle;
using Driver::Operation;

// Completion thread: ends on the stop entry that the destructor queues.
void CUSBMan::IOCompletionThread()
{
    for (;;) {
        const Completion completion = m_completionQueue.Wait();
        if (completion.operation == Operation::Custom && completion.handle == InvalidHandle)
            return;
        OnCompletion(completion);
    }
}

// Completion thread.
void CUSBMan::OnCompletion(const Completion& completion)
{
    if (completion.key >= m_slots.size())
        return;
    DeviceSlot& s = *m_slots[completion.key];
    switch (completion.operation) {
    case Operation::Read:
        OnReadCompletion(s, completion);
        break;
    case Operation::Write:
        OnWriteCompletion(s, completion);
        break;
    default:
        s.Deliver(completion.handle, Operation::Custom, [](const DeviceSlot::Delivery& d) {
            if (d.stream)
                d.stream->OnError(USBResult(kUSBNoMatchingOverlapped, 0));
        });
        break;
    }
}

// Completion thread. Deliver drops a completion of an earlier open, and one
// that comes while the device is being closed reaches no stream.
void CUSBMan::OnReadCompletion(DeviceSlot& s, const Completion& completion)
{
    bool readAgain = false;
    s.Deliver(completion.handle, Operation::Read, [&](const DeviceSlot::Delivery& d) {
        USBResult result(kUSBSuccess, 0);
        if (completion.error && !d.firstRead)
            result = USBResult(kUSBReadFailed, static_cast<uint32_t>(completion.error));
        const bool handedOn = d.stream && completion.bytes > 0;
        if (handedOn)
            d.stream->OnRead(result, s.ReadBuffer(), static_cast<int>(completion.bytes));
        // A failed read ends reading on this device; a stream that continues
        // reading itself asks for the next read on the GUI thread.
        readAgain = result.Ok() && !(handedOn && d.stream->ContinuesReading());
    });
    if (!readAgain)
        return;
    const int slot = s.index;
    const Handle handle = completion.handle;
    CallAfter([this, slot, handle] { RestartRead(slot, handle); });
}

// Completion thread. The write queued next goes out from here; one that
// cannot start ends as its completion would have.
void CUSBMan::OnWriteCompletion(DeviceSlot& s, const Completion& completion)
{
    Completion ended = completion;
    const auto report = [&](const DeviceSlot::Delivery& d) {
        if (!d.stream)
            return;
        const USBResult result =
            ended.error ? USBResult(kUSBWriteFailed, static_cast<uint32_t>(ended.error))
                        : USBResult(kUSBSuccess, 0);
        d.stream->OnWrite(result, static_cast<int>(ended.bytes), d.writeTag, d.writeId);
    };
    while (s.Deliver(ended.handle, Operation::Write, report)) {
        int error = 0;
        s.StartDueWrite(ended.handle, [&](const uint8_t* frame, std::size_t size) {
            error = m_driver->StartWrite(ended.handle, frame, size);
        });
        if (error == 0)
            return;
        ended.bytes = 0;
        ended.error = error;
    }
}

// Event-listener thread: waits for the stop event or a slot's interrupt
// event, until stopped.
void CUSBMan::EventListenerThread()
{
    if (!m_stopEvent.IsValid()) {
        // Without a stop event the thread could never be ended: it does not
        // wait at all.
        m_callback->OnError(USBResult(kUSBWaitFailed, EBADF));
        return;
    }
    // The stop event first: it wins over any slot's.
    std::vector<Platform::CWakeEvent*> events{&m_stopEvent};
    std::vector<DeviceSlot*> slotOf{nullptr};
    for (const auto& slot : m_slots) {
        if (slot->InterruptEvent().IsValid()) {
            events.push_back(&slot->InterruptEvent());
            slotOf.push_back(slot.get());
        }
    }
    for (;;) {
        int error = 0;
        const int index = Platform::WaitForAny(events, error);
        if (index < 0) {
            m_callback->OnError(USBResult(kUSBWaitFailed, static_cast<uint32_t>(error)));
            return;
        }
        if (index == 0)
            return;
        // Every signalled slot in turn, so that a busy one starves no other.
        // Reset before the packets are read: one arriving meanwhile signals
        // again.
        for (size_t i = 1; i < events.size(); ++i) {
            if (!events[i]->IsSignalled())
                continue;
            events[i]->Reset();
            ReadInterrupts(*slotOf[i]);
        }
    }
}

// Event-listener thread: hands every waiting interrupt packet of the open
// device to the stream.
void CUSBMan::ReadInterrupts(DeviceSlot& s)
{
    s.Deliver(s.Handle(), Operation::Custom, [&](const DeviceSlot::Delivery& d) {
        for (;;) {
            uint8_t packet[Driver::InterruptPacketSize];
            size_t count = 0;
            if (const int error = m_driver->ReadInterruptPacket(d.handle, packet, count)) {
                if (d.stream)
                    d.stream->OnInterrupt(
                        USBResult(kUSBInterruptFailed, static_cast<uint32_t>(error)), nullptr, 0);
                return;
            }
            if (count == 0)
                return;
            if (d.stream)
                d.stream->OnInterrupt(USBResult(kUSBSuccess, 0), packet,
                                      static_cast<int>(Driver::InterruptPacketSize));
        }
    });
}

}  // namespace Orbo::USB
