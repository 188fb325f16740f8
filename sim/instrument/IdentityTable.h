#pragma once

// The virtual bus's answers to identification for an instrument's Identity:
// driver tag, string indexes and interface number, the device descriptor,
// the strings and the vendor requests.

#include "sim/instrument/Identity.h"
#include "sim/vusb/ControlTable.h"

namespace Sim {

VUsb::CControlTable IdentityTable(const Identity& identity);

}  // namespace Sim
