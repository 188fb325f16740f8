/*
 * Answers questions about the message log by scanning it in order, skipping entries the instrument
 * sent itself.
 */
#include "sim/instrument/InstrumentRecord.h"

#include <algorithm>

namespace Sim {

std::vector<std::string> InstrumentRecord::Received(std::uint32_t protocolId) const
{
    std::vector<std::string> names;
    for (const MessageEntry& m : messages)
        if (m.received && m.protocolId == protocolId)
            names.push_back(m.name);
    return names;
}

// Matches the name across protocols and counts repeats; an unknown name gives 0.
std::size_t InstrumentRecord::CountReceived(const std::string& name) const
{
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(), [&](const MessageEntry& m) {
        return m.received && m.name == name;
    }));
}

}  // namespace Sim
