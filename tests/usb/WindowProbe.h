/*
 * Stands at the end of an event handler chain and keeps a copy of the details of each port or
 * factory event it is bound to, in order of arrival. The constructor makes the bindings; tests
 * then read the list directly or through Count and Last. There is no lock, so reading and event
 * handling belong on one thread.
 */
#pragma once

// The last handler of the USB layer's chain, where the window would be: it
// records the port's and the factory's events that reach it.

#include <cstddef>
#include <string>
#include <vector>

#include <wx/event.h>

#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/USBEvents.h"

namespace UsbTest {

class WindowProbe : public wxEvtHandler {
public:
    struct Seen {
        wxEventType type;
        wxString text;
        // -1 for the port events that carry no slot.
        int slot;
        std::string path = {};  // of the factory's notices
    };

    WindowProbe()
    {
        using namespace Orbo::Port;
        using namespace Orbo::USB;
        // Grouped by event class, since the handler's parameter type must suit each type bound. No
        // handler calls Skip, so a recorded event counts as processed.
        for (auto type : {EVT_PORT_CONNECTED, EVT_PORT_DISCONNECTED, EVT_PORT_ERROR})
            Bind(type, [this](CPortUSBEvent& e) { seen.push_back({e.GetEventType(), e.GetText(), -1}); });
        Bind(EVT_PORT_ACCESS_DENIED, [this](CPortUSBEventEx& e) {
            seen.push_back({e.GetEventType(), e.GetText(), e.GetSlot()});
        });
        for (auto type : {EVT_USB_DEVICE_ARRIVED, EVT_USB_DEVICE_REMOVED, EVT_USB_DEVICE_IN_USE,
                          EVT_USB_DEVICE_ERROR, EVT_USB_DEVICE_WAITING})
            Bind(type, [this](CEvent& e) {
                seen.push_back({e.GetEventType(), e.GetText(), static_cast<int>(e.GetSlot()),
                                e.GetPath()});
            });
    }

    std::size_t Count(wxEventType type) const
    {
        std::size_t n = 0;
        for (const Seen& s : seen)
            n += s.type == type;
        return n;
    }

    // Searches from the newest entry and returns null if there is none of that type. The pointer
    // leads into the vector, so a later event may invalidate it.
    const Seen* Last(wxEventType type) const
    {
        for (auto it = seen.rbegin(); it != seen.rend(); ++it)
            if (it->type == type)
                return &*it;
        return nullptr;
    }

    std::vector<Seen> seen;
};

}  // namespace UsbTest
