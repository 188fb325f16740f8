/*
 * Carries records from the posting threads to one consumer under a single lock. Push copies the
 * payload into the record or a lent buffer and reports whether a wake-up is due; Take empties the
 * ring, and Done gives the buffer back, so each taken record needs its Done once its bytes are no
 * longer read.
 */
#include "orbo/usb/StreamEventQueue.h"

#include <algorithm>
#include <cstring>

namespace Orbo::USB {

namespace {
constexpr std::size_t kStartBuffers = 2;
}

CStreamEventQueue::CStreamEventQueue(std::size_t bufferSize, std::size_t records)
    : m_bufferSize(bufferSize), m_ring(records)
{
    m_freeBuffers.reserve(kStartBuffers);
    for (std::size_t i = 0; i < kStartBuffers; ++i) {
        m_buffers.emplace_back(new uint8_t[m_bufferSize]);
        m_freeBuffers.push_back(m_buffers.back().get());
    }
}

uint8_t* CStreamEventQueue::LendBufferLocked()
{
    if (m_freeBuffers.empty()) {
        // Every buffer is out (records of an earlier open still wait): one
        // more, kept from now on.
        m_buffers.emplace_back(new uint8_t[m_bufferSize]);
        // Makes room for every buffer's return, so that the push_back in Done never allocates.
        m_freeBuffers.reserve(m_buffers.size());
        return m_buffers.back().get();
    }
    uint8_t* buffer = m_freeBuffers.back();
    m_freeBuffers.pop_back();
    return buffer;
}

bool CStreamEventQueue::Push(StreamRecord record, const uint8_t* data, int count)
{
    // With 64 inline bytes, a payload of 64 stays in the record and one of 65 takes a buffer.
    const std::size_t size =
        data && count > 0 ? std::min(static_cast<std::size_t>(count), m_bufferSize) : 0;
    record.buffer = nullptr;
    record.size = static_cast<int>(size);
    // Without data the caller's length stands: a finished write reports its count but carries no
    // bytes.
    if (data)
        record.length = record.size;

    std::lock_guard<std::mutex> lock(m_lock);
    if (size > static_cast<std::size_t>(StreamRecord::kInlineBytes)) {
        record.buffer = LendBufferLocked();
        std::memcpy(record.buffer, data, size);
    } else if (size > 0) {
        std::memcpy(record.bytes, data, size);
    }
    m_ring.Push(record);
    const bool wake = !m_wakeAsked;
    m_wakeAsked = true;
    return wake;
}

bool CStreamEventQueue::Take(StreamRecord& record)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_ring.Pop(record))
        return true;
    // Cleared under the lock that found the ring empty, so no push can slip between the two
    // unannounced.
    m_wakeAsked = false;
    return false;
}

void CStreamEventQueue::Done(const StreamRecord& record)
{
    if (!record.buffer)
        return;
    std::lock_guard<std::mutex> lock(m_lock);
    m_freeBuffers.push_back(record.buffer);
}

std::size_t CStreamEventQueue::BufferCount() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_buffers.size();
}

}  // namespace Orbo::USB
