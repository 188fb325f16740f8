/*
 * Builds a host for the instrument on a virtual USB device and hands it to the base class.
 */
#include "sim/instrument/VirtualInstrument.h"

#include "sim/instrument/InstrumentHost.h"
#include "sim/vusb/VirtualDevice.h"

namespace Sim {

CVirtualInstrument::CVirtualInstrument(std::string busFolder, InstrumentSettings settings)
    : CServedInstrument(std::make_unique<CInstrumentHost<VUsb::CVirtualDevice>>(busFolder, settings))
{
}

}  // namespace Sim
