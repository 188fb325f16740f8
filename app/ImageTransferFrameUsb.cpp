// The window's hold on the USB layer: the device factory and the port, and
// the two USB events that the user sees.

#include <wx/msgdlg.h>

#include <wx/translation.h>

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
    m_factory = std::make_unique<Orbo::USB::CFactory>(this, kFactoryEventId);
    m_port = std::make_unique<Orbo::Port::CPortUSB>(
        m_factory.get(), Orbo::USB::DeviceFilter(kInstrumentProductId, kMainUnitKind), this,
        kPassivePort);
    // The instrument's arrival ends at its stream, which connects the port;
    // any other device's arrival reaches the window.
    Bind(Orbo::USB::EVT_USB_DEVICE_ARRIVED, &CImageTransferFrame::OnUsbDeviceSeen, this);
    Bind(Orbo::Port::EVT_PORT_CONNECTED, &CImageTransferFrame::OnUsbDeviceSeen, this);
}

// Deleting the factory ends the USB manager's threads.
void CImageTransferFrame::DestroyUsb()
{
    Unbind(Orbo::USB::EVT_USB_DEVICE_ARRIVED, &CImageTransferFrame::OnUsbDeviceSeen, this);
    Unbind(Orbo::Port::EVT_PORT_CONNECTED, &CImageTransferFrame::OnUsbDeviceSeen, this);
    m_port.reset();
    m_factory.reset();
}

void CImageTransferFrame::OnUsbError(Orbo::USB::CEvent& event)
{
    // A scan that fails reports once per interface class: keep the text
    // from before the first of them.
    const wxString shown = GetStatus();
    if (m_usbErrorText.empty() || shown != m_usbErrorText)
        m_textBeforeUsbError = shown;
    m_usbErrorText = event.GetText();
    ShowMessage(m_usbErrorText);
}

void CImageTransferFrame::OnUsbDeviceSeen(wxEvent& event)
{
    event.Skip();
    // Put back what the failure replaced, unless something else has been
    // shown since.
    if (!m_usbErrorText.empty() && GetStatus() == m_usbErrorText)
        SetStatus(m_textBeforeUsbError);
    m_usbErrorText.clear();
}

void CImageTransferFrame::OnInstrumentInUse(Orbo::Port::CPortUSBEventEx&)
{
    if (m_inUseBoxOpen)
        return;  // the box that is up already says it
    m_inUseBoxOpen = true;
    wxMessageBox(wxString::Format(_("Unable to contact the %s connected to the USB-port. The "
                                    "instrument appears to be in use by another application.\n\n"
                                    "Please make sure that you have no other Tarsel applications "
                                    "running, then re-connect instrument or restart this "
                                    "application."),
                                  kProductName),
                 wxString::Format(_("Unable To Contact %s"), kProductName), wxOK | wxICON_EXCLAMATION,
                 this);
    m_inUseBoxOpen = false;
}
