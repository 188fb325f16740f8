#pragma once

// The event types of the USB layer, made once per process, and the macros
// that put their handlers into static event tables:
//   EVT_USB_EVENT(Orbo::USB::EVT_USB_DEVICE_ERROR, wxID_ANY, CMyFrame::OnUsbError)
// with a handler taking the event class of the type (CEvent&, CResultEvent&
// or CIOEvent&).

#include "orbo/usb/Event.h"
#include "orbo/usb/IOEvent.h"
#include "orbo/usb/ResultEvent.h"

namespace Orbo::USB {

// Posted by the factory.
wxDECLARE_EVENT(EVT_USB_DEVICE_ARRIVED, CEvent);
wxDECLARE_EVENT(EVT_USB_DEVICE_REMOVED, CEvent);
wxDECLARE_EVENT(EVT_USB_DEVICE_IN_USE, CEvent);
wxDECLARE_EVENT(EVT_USB_DEVICE_ERROR, CEvent);
// No slot for the device at GetPath(): it takes the next that frees (its
// arrival, or its in-use notice, follows then; a removal with no slot if it
// leaves first).
wxDECLARE_EVENT(EVT_USB_DEVICE_WAITING, CEvent);
// Posted by a stream.
wxDECLARE_EVENT(EVT_USB_STREAM_CONNECTED, CEvent);
wxDECLARE_EVENT(EVT_USB_STREAM_DISCONNECTED, CEvent);
wxDECLARE_EVENT(EVT_USB_STREAM_ERROR, CResultEvent);
wxDECLARE_EVENT(EVT_USB_STREAM_READ, CIOEvent);
wxDECLARE_EVENT(EVT_USB_STREAM_WRITTEN, CIOEvent);
wxDECLARE_EVENT(EVT_USB_STREAM_INTERRUPT, CIOEvent);

typedef void (wxEvtHandler::*CEventFunction)(CEvent&);
typedef void (wxEvtHandler::*CResultEventFunction)(CResultEvent&);
typedef void (wxEvtHandler::*CIOEventFunction)(CIOEvent&);

}  // namespace Orbo::USB

#define OrboUSBEventHandler(func) wxEVENT_HANDLER_CAST(Orbo::USB::CEventFunction, func)
#define OrboUSBResultEventHandler(func) \
    wxEVENT_HANDLER_CAST(Orbo::USB::CResultEventFunction, func)
#define OrboUSBIOEventHandler(func) wxEVENT_HANDLER_CAST(Orbo::USB::CIOEventFunction, func)

// Table entries; the handler's argument names the event's class.
#define EVT_USB_EVENT(type, id, func) wx__DECLARE_EVT1(type, id, OrboUSBEventHandler(func))
#define EVT_USB_RESULT_EVENT(type, id, func) \
    wx__DECLARE_EVT1(type, id, OrboUSBResultEventHandler(func))
#define EVT_USB_IO_EVENT(type, id, func) wx__DECLARE_EVT1(type, id, OrboUSBIOEventHandler(func))
