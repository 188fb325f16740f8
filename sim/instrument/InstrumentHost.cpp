/*
 * Returns a span over the linked-in resource, so callers get a view and must copy bytes they want
 * to change.
 */
#include "sim/instrument/InstrumentHost.h"

#include <stdexcept>

#include "orbo/platform/Resource.h"

namespace Sim {

std::span<const std::uint8_t> OldOsContainer()
{
    const auto bytes = Orbo::Platform::FindResource("BIN", "old-os");
    if (!bytes)
        throw std::runtime_error("the virtual instrument's flash container is not linked in");
    return *bytes;
}

}  // namespace Sim
