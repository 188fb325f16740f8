#pragma once

// The interrupt packets of one open handle that wait for ReadInterruptPacket,
// in order, and the event that the caller registered to hear of them (an
// eventfd on Linux, an event object on Windows): the part of the interrupt
// pipe that every backend of ours with a user-space queue shares. Not
// locked: its owner calls it under the handle's own lock.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "orbo/usb/driver/DriverTypes.h"

namespace Orbo::USB::Driver {

class CInterruptQueue {
public:
    // As many as the manager drains at one open.
    static constexpr std::size_t Limit = 1024;

    // A data handle's queue keeps up to Limit entries; other handles get
    // no interrupts and keep none.
    explicit CInterruptQueue(Access access);
    ~CInterruptQueue();
    CInterruptQueue(const CInterruptQueue&) = delete;
    CInterruptQueue& operator=(const CInterruptQueue&) = delete;

    // Queues a packet of InterruptPacketSize bytes, or an error (packet
    // null), and signals the event. Nothing when full.
    void Push(const std::uint8_t* packet, int error);
    // The oldest entry: 0 with its packet copied and count set, or the error
    // it carries with count 0; count 0 and false when nothing waits.
    bool Pop(std::uint8_t* packet, std::size_t& count, int& error);

    std::size_t Count() const { return m_count; }
    bool Full() const { return m_count == m_entries.size(); }

    // Keeps a duplicate of the event and signals it at once when packets
    // wait; 0 or an errno. Replaces an earlier registration.
    int Register(EventHandle event);
    // EINVAL unless event is the one registered.
    int Unregister(EventHandle event);
    // Forgets the registration (the handle ends).
    void CloseEvent();

private:
    void Signal();

    struct Entry {
        std::array<std::uint8_t, InterruptPacketSize> packet{};
        int error = 0;
    };
    std::vector<Entry> m_entries;  // a ring
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    bool m_registered = false;
    EventHandle m_event{};       // our duplicate of the registered event
    EventHandle m_eventGiven{};  // the caller's, to match Unregister
};

}  // namespace Orbo::USB::Driver
