#pragma once

// What the virtual instrument received and did, in order: read back by
// tests and shown by fennik5-sim.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "sim/instrument/InstrumentSettings.h"

namespace Sim {

struct MessageEntry {
    bool received = true;  // false: sent by the instrument
    std::uint32_t protocolId = 0;
    std::uint32_t msgId = 0;
    std::string name;     // the message class, "CReqErase"
    std::string summary;  // its fields as text, "sector 3"
};

// What the display shows now: the last text and progress the updater sent
// (progress -1 before any).
struct DisplayState {
    std::string text;
    int progress = -1;
};

struct InstrumentRecord {
    std::vector<MessageEntry> messages;
    // Texts and progress values the updater put on the display, in order,
    // and both together as one sequence ("T:Erasing...", "P:0", ...).
    std::vector<std::string> displayTexts;
    std::vector<int> displayProgress;
    std::vector<std::string> display;
    // Modes it was plugged in with, one per plug.
    std::vector<Mode> plugs;
    int unplugs = 0;
    // Frames that failed their checks and got no reply.
    int badFrames = 0;
    // Frames that passed the checks but that no protocol of the running
    // mode took (IT in the operating system, an unknown message id or
    // version, a body shorter than its message); no reply either.
    int ignoredFrames = 0;
    // Sectors erased since the last boot, in the order erased.
    std::vector<std::uint32_t> erasedSectors;
    // CReqBoot addresses, and whether the code there was started (it lies
    // in RAM that a transfer filled since the last boot).
    std::vector<std::pair<std::uint32_t, bool>> codeStarts;

    // Names of the received messages of one protocol, in order.
    std::vector<std::string> Received(std::uint32_t protocolId) const;
    std::size_t CountReceived(const std::string& name) const;
};

}  // namespace Sim
