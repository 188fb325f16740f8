/*
 * Defines the port's event types; only access denied uses CPortUSBEventEx, which adds a slot.
 */
#include "orbo/port/PortUSBEvents.h"

namespace Orbo::Port {

wxDEFINE_EVENT(EVT_PORT_CONNECTED, CPortUSBEvent);
wxDEFINE_EVENT(EVT_PORT_DISCONNECTED, CPortUSBEvent);
wxDEFINE_EVENT(EVT_PORT_ERROR, CPortUSBEvent);
wxDEFINE_EVENT(EVT_PORT_ACCESS_DENIED, CPortUSBEventEx);

}  // namespace Orbo::Port
