#pragma once

// Event types of the USB port and the macros for static event tables:
//   EVT_PORT_USB_EVENT(Orbo::Port::EVT_PORT_ERROR, wxID_ANY, CMyFrame::OnPortError)
//   EVT_PORT_USB_EVENT_EX(Orbo::Port::EVT_PORT_ACCESS_DENIED, wxID_ANY, CMyFrame::OnInUse)

#include "orbo/port/PortUSBEvent.h"

namespace Orbo::Port {

wxDECLARE_EVENT(EVT_PORT_CONNECTED, CPortUSBEvent);
wxDECLARE_EVENT(EVT_PORT_DISCONNECTED, CPortUSBEvent);
wxDECLARE_EVENT(EVT_PORT_ERROR, CPortUSBEvent);
wxDECLARE_EVENT(EVT_PORT_ACCESS_DENIED, CPortUSBEventEx);

typedef void (wxEvtHandler::*CPortUSBEventFunction)(CPortUSBEvent&);
typedef void (wxEvtHandler::*CPortUSBEventExFunction)(CPortUSBEventEx&);

}  // namespace Orbo::Port

#define OrboPortUSBEventHandler(func) \
    wxEVENT_HANDLER_CAST(Orbo::Port::CPortUSBEventFunction, func)
#define OrboPortUSBEventExHandler(func) \
    wxEVENT_HANDLER_CAST(Orbo::Port::CPortUSBEventExFunction, func)

#define EVT_PORT_USB_EVENT(type, id, func) \
    wx__DECLARE_EVT1(type, id, OrboPortUSBEventHandler(func))
#define EVT_PORT_USB_EVENT_EX(type, id, func) \
    wx__DECLARE_EVT1(type, id, OrboPortUSBEventExHandler(func))
