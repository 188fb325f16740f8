// The window's hold on the USB layer: the device factory and the port, and
// the two USB events that the user sees.

#include <wx/msgdlg.h>

#include "app/ImageTransferFrame.h"
#include "app/Product.h"
#include "orbo/port/PortUSB.h"
#include "orbo/port/PortUSBEvents.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/USBEvents.h"

namespace {

constexpr int kFactoryEventId = -1;
// The port takes the instrument's main unit only.
constexpr int kInstrumentProductId = 45;
constexpr int kMainUnitKind = 0;
constexpr bool kPassivePort = false;

}  // namespace

// The window is the last handler of the factory's and the port's chains, so
// the USB layer's events that nobody before it takes end here.
void CImageTransferFrame::CreateUsb()
{
    m_factory = new Orbo::USB::CFactory(this, kFactoryEventId);
    m_port = new Orbo::Port::CPortUSB(
        m_factory, Orbo::USB::DeviceFilter(kInstrumentProductId, kMainUnitKind), this,
        kPassivePort);
}

// Deleting the factory ends the USB manager's threads.
void CImageTransferFrame::DestroyUsb()
{
    delete m_port;
    m_port = nullptr;
    delete m_factory;
    m_factory = nullptr;
}

void CImageTransferFrame::OnUsbError(Orbo::USB::CEvent& event)
{
    ShowMessage(event.GetText());
}

void CImageTransferFrame::OnInstrumentInUse(Orbo::Port::CPortUSBEventEx&)
{
    wxMessageBox(wxString::Format("Unable to contact the %s connected to the USB-port. The "
                                  "instrument appears to be in use by another application.\n\n"
                                  "Please make sure that you have no other Tarsel applications "
                                  "running, then re-connect instrument or restart this "
                                  "application.",
                                  kProductName),
                 wxString::Format("Unable To Contact %s", kProductName), wxOK | wxICON_EXCLAMATION,
                 this);
}
