#pragma once

// The USB layer as the command line holds it: the factory (and with it the
// manager and its threads), and what its scans found.

#include <memory>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "update/ShownText.h"

namespace Orbo::USB {
class CEvent;
class CFactory;
class CUSBDeviceInfo;
}  // namespace Orbo::USB

// An instrument that the scans identified.
struct FoundInstrument {
    int slot = -1;
    std::string path;
    wxString product;
    wxString serial;
    int imageType = 0;  // 0 operating system, 4 update mode
};

class CUsbSession : public wxEvtHandler {
public:
    CUsbSession();
    ~CUsbSession() override;

    Orbo::USB::CFactory* Factory() const { return m_factory.get(); }
    // The first scan is done: every device present at start has its slot.
    bool Scanned() const;
    // The Fennik 5 main units found, in slot order.
    std::vector<FoundInstrument> Instruments() const;
    // Devices on USB (libusb) that could not be opened to identify them:
    // on Linux, a missing permission.
    std::vector<std::string> Unopenable() const;
    // Devices that another program held when the scan tried to identify
    // them (their serial numbers unknown), by path: those that may be a
    // Fennik 5 (a held device of another product is left out).
    const std::vector<std::string>& InUse() const { return m_inUse; }
    // Devices that are on the bus but have no slot of the manager's table
    // yet (it is full), by path: each takes a slot when one frees.
    std::vector<std::string> WaitingForSlot() const;
    // The USB layer's failures so far, as its texts.
    const std::vector<wxString>& Errors() const { return m_errors; }

    // Keeps every stream (every instrument's port) off the device in slot
    // until it leaves: a second instrument with a serial number that is
    // being updated, which a port would take for that instrument.
    void Fence(int slot);

    // "operating system", "update mode", or the image type's number.
    static wxString ModeName(int imageType);
    // The command line's own text when there is no instrument to update.
    static CShownText NoInstrumentText();
    // Why two instruments with one serial number are refused.
    static CShownText SameSerialText(const FoundInstrument& a, const FoundInstrument& b);
    // What to do when an instrument cannot be opened for lack of permission.
    static CShownText PermissionHelp(const std::vector<std::string>& paths);

private:
    void OnUsbError(Orbo::USB::CEvent& event);
    void OnDeviceInUse(Orbo::USB::CEvent& event);

    std::unique_ptr<Orbo::USB::CFactory> m_factory;
    std::vector<wxString> m_errors;
    std::vector<std::string> m_inUse;
};
