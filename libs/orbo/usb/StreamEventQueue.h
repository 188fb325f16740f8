#pragma once

// The events of one stream on their way to the GUI thread, in the order they
// were posted, with nothing allocated per event: a ring of records that
// grows when full and never shrinks, small payloads (replies, interrupt
// packets) carried in the record, and larger ones in receive buffers of the
// largest transfer's size, each lent to one record until the GUI thread has
// handled it. A queue starts with two such buffers (one record being handled,
// the next one waiting); it adds one only when both are lent, which takes
// records of an earlier open of the device still waiting, and keeps it.
//
// Producers (the manager's worker threads, and the GUI thread itself) push;
// the GUI thread takes. The first push after the ring was found empty asks
// its caller to wake the GUI thread; later pushes ride on that wake-up until
// the consumer finds the ring empty again.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include <wx/event.h>

#include "orbo/GrowingRing.h"
#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

struct StreamRecord {
    static constexpr int kInlineBytes = 64;

    wxEventType type = wxEVT_NULL;
    int slot = -1;
    USBResult result;
    int length = 0;  // the event's length: bytes carried, or the count of a write
    intptr_t tag = 0;
    int writeId = -1;
    uint32_t openCount = 0;  // which open of the device it belongs to
    int size = 0;            // payload bytes, set by Push
    uint8_t* buffer = nullptr;  // the lent receive buffer, when the payload needs one
    uint8_t bytes[kInlineBytes];  // the payload when it fits

    // The payload (lent buffer or the record's own bytes), or null.
    const uint8_t* Data() const { return size == 0 ? nullptr : buffer ? buffer : bytes; }
};

class CStreamEventQueue {
public:
    // bufferSize: the largest payload (a transfer); records: the ring's
    // starting size.
    CStreamEventQueue(std::size_t bufferSize, std::size_t records);
    CStreamEventQueue(const CStreamEventQueue&) = delete;
    CStreamEventQueue& operator=(const CStreamEventQueue&) = delete;

    // Any thread. Appends the record with a copy of count bytes of data, cut
    // to the buffer size (the record's size says how many). True when the
    // caller must wake the consumer.
    bool Push(StreamRecord record, const uint8_t* data = nullptr, int count = 0);
    // GUI thread: the oldest record, or false when none waits; the next push
    // then asks for a wake-up again. A consumer forgets the wake-up it was
    // woken by before it takes, so that none asked after it is lost.
    bool Take(StreamRecord& record);
    // GUI thread: the record has been handled; its buffer goes back.
    void Done(const StreamRecord& record);

    std::size_t BufferCount() const;

private:
    uint8_t* LendBufferLocked();

    const std::size_t m_bufferSize;
    mutable std::mutex m_lock;
    CGrowingRing<StreamRecord> m_ring;
    // Set by the push that asked for a wake-up, cleared when the consumer
    // finds the ring empty.
    bool m_wakeAsked = false;
    std::vector<std::unique_ptr<uint8_t[]>> m_buffers;
    std::vector<uint8_t*> m_freeBuffers;
};

}  // namespace Orbo::USB
