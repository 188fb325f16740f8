#pragma once

// The interrupt pipe of a handle whose packets wait in a queue of its own
// (the virtual bus, libusb and the in-process bus): its three driver
// operations, the same for each, on top of the handle's pipe base
// (CPipeHandle, or CTransferHandle). The backend pushes what arrives into
// m_interrupts under the handle's lock and hears through PacketTakenLocked
// when one was taken.

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/InterruptQueue.h"

#include <cstddef>
#include <cstdint>

namespace Orbo::USB::Driver {

template <class PipeBase>
class CQueuedInterrupts : public PipeBase {
public:
    // --- Driver operations (any thread; see IUsbDriver for the contract) ---
    int RegisterEvent(EventHandle event)
    {
        return this->WithDataHandle([&] { return m_interrupts.Register(event); });
    }
    int UnregisterEvent(EventHandle event)
    {
        return this->WithDataHandle([&] { return m_interrupts.Unregister(event); });
    }
    int ReadInterruptPacket(std::uint8_t* packet, std::size_t& count)
    {
        return this->WithDataHandle([&] {
            const bool wasFull = m_interrupts.Full();
            int error = 0;
            if (!m_interrupts.Pop(packet, count, error))
                return this->m_lostError;
            PacketTakenLocked(wasFull);
            return error;
        });
    }

protected:
    CQueuedInterrupts(Access access, Handle handle) : PipeBase(access, handle), m_interrupts(access) {}

    // Under the handle's lock: an entry was taken; the queue had been full
    // when wasFull (the backend may read its pipe again).
    virtual void PacketTakenLocked(bool /*wasFull*/) {}

    CInterruptQueue m_interrupts;  // packets and errors not yet taken
};

}  // namespace Orbo::USB::Driver
