#pragma once

// A first-in, first-out ring that doubles when it is full and never
// shrinks, so that a steady flow of entries allocates nothing once the ring
// has reached its size. Slots are reused as they are: an entry that owns a
// buffer (a vector) keeps it for the next entry written into that slot.
// Not locked: its owner guards it.

#include <cstddef>
#include <utility>
#include <vector>

namespace Orbo {

template <class T>
class CGrowingRing {
public:
    explicit CGrowingRing(std::size_t capacity) : m_slots(capacity ? capacity : 1) {}

    std::size_t Size() const { return m_count; }
    bool Empty() const { return m_count == 0; }

    // The slot of a new newest entry, growing the ring first when it is
    // full; it holds whatever an earlier entry left there.
    T& Emplace()
    {
        if (m_count == m_slots.size())
            Grow();
        ++m_count;
        return m_slots[(m_head + m_count - 1) % m_slots.size()];
    }
    void Push(const T& entry) { Emplace() = entry; }

    // The oldest entry; the ring must not be empty.
    T& Front() { return m_slots[m_head]; }
    void PopFront()
    {
        m_head = (m_head + 1) % m_slots.size();
        --m_count;
    }
    // Takes the oldest entry; false when none waits.
    bool Pop(T& out)
    {
        if (m_count == 0)
            return false;
        out = m_slots[m_head];
        PopFront();
        return true;
    }

private:
    // Unrolls the ring into one twice its size, oldest first.
    void Grow()
    {
        std::vector<T> larger(m_slots.size() * 2);
        for (std::size_t i = 0; i < m_count; ++i)
            larger[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
        m_slots.swap(larger);
        m_head = 0;
    }

    std::vector<T> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
};

}  // namespace Orbo
