#include "cli/UsbSession.h"

#include <wx/translation.h>

#include <algorithm>

#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/USBEvents.h"
#include "orbo/usb/USBMan.h"
#include "update/Product.h"

namespace {

constexpr int kFactoryEventId = -1;
// A bench of hubs holds far more instruments than the window's table; slots
// cost their buffers only while a device is open.
constexpr int kSlotCount = 64;
constexpr int kUpdateModeImage = 4;
constexpr const char* kLibusbPrefix = "usb:";
// What the record of a held device may say of its product, as nothing
// could be asked: the default of its driver's class, where a Fennik 5 sits
// behind the generic driver's class and the other classes are other
// products; or nothing at all (-1), when it may be a Fennik 5.
constexpr int kGenericDriverProduct = 3;

bool MayBeFennik(const Orbo::USB::CUSBDeviceInfo* info)
{
    return !info || info->productId < 0 || info->productId == kFennikProductId ||
           info->productId == kGenericDriverProduct;
}

}  // namespace

CUsbSession::CUsbSession()
{
    m_factory = std::make_unique<Orbo::USB::CFactory>(this, kFactoryEventId, std::string(),
                                                      Orbo::USB::UsbManTimings(), kSlotCount);
    Bind(Orbo::USB::EVT_USB_DEVICE_ERROR, &CUsbSession::OnUsbError, this);
    Bind(Orbo::USB::EVT_USB_DEVICE_IN_USE, &CUsbSession::OnDeviceInUse, this);
}

CUsbSession::~CUsbSession()
{
    Unbind(Orbo::USB::EVT_USB_DEVICE_ERROR, &CUsbSession::OnUsbError, this);
    Unbind(Orbo::USB::EVT_USB_DEVICE_IN_USE, &CUsbSession::OnDeviceInUse, this);
    m_factory.reset();
}

void CUsbSession::OnUsbError(Orbo::USB::CEvent& event)
{
    m_errors.push_back(event.GetText());
}

void CUsbSession::OnDeviceInUse(Orbo::USB::CEvent& event)
{
    event.Skip();
    const Orbo::USB::CUSBMan& manager = *m_factory->GetManager();
    const std::string& path = event.GetPath();
    if (!MayBeFennik(manager.GetDeviceInfo(event.GetSlot())))
        return;
    if (!path.empty() && std::find(m_inUse.begin(), m_inUse.end(), path) == m_inUse.end())
        m_inUse.push_back(path);
}

std::vector<std::string> CUsbSession::WaitingForSlot() const
{
    return m_factory->GetManager()->GetWaitingPaths();
}

void CUsbSession::Fence(int slot)
{
    // As a device that another program holds: no stream is made on it.
    m_factory->SetInUseByOther(slot);
}

bool CUsbSession::Scanned() const
{
    return m_factory->GetManager()->GetScanCount() > 0;
}

std::vector<FoundInstrument> CUsbSession::Instruments() const
{
    const Orbo::USB::CUSBMan& manager = *m_factory->GetManager();
    const Orbo::USB::DeviceFilter filter(kFennikProductId, kFennikMainUnitKind);
    std::vector<FoundInstrument> found;
    for (int slot = 0; slot < manager.GetSlotCount(); ++slot) {
        const Orbo::USB::CUSBDeviceInfo* info = manager.GetDeviceInfo(slot);
        if (!info || !filter.Matches(*info))
            continue;
        found.push_back(FoundInstrument{slot, manager.GetDevicePath(slot), info->productName,
                                        info->thirdString, info->imageType});
    }
    return found;
}

std::vector<std::string> CUsbSession::Unopenable() const
{
    const Orbo::USB::CUSBMan& manager = *m_factory->GetManager();
    std::vector<std::string> paths;
    for (int slot = 0; slot < manager.GetSlotCount(); ++slot) {
        const Orbo::USB::CUSBDeviceInfo* info = manager.GetDeviceInfo(slot);
        const std::string path = manager.GetDevicePath(slot);
        // A record that no answer filled in: the device would not open.
        if (info && info->productId < 0 && path.rfind(kLibusbPrefix, 0) == 0)
            paths.push_back(path);
    }
    return paths;
}

wxString CUsbSession::ModeName(int imageType)
{
    // In English, as scripts read them; a person's view translates them.
    if (imageType == 0)
        return wxTRANSLATE("operating system");
    if (imageType == kUpdateModeImage)
        return wxTRANSLATE("update mode");
    return wxString::Format("image type %d", imageType);
}

CShownText CUsbSession::NoInstrumentText()
{
    return CShownText("ERROR: No %s found. Connect it, or wait for it with --wait SECONDS.",
                      {kProductName});
}

CShownText CUsbSession::SameSerialText(const FoundInstrument& a, const FoundInstrument& b)
{
    return CShownText("ERROR: %s and %s have the same serial number %s; "
                      "connect only the one to update.",
                      {wxString::FromUTF8(a.path), wxString::FromUTF8(b.path), a.serial});
}

CShownText CUsbSession::PermissionHelp(const std::vector<std::string>& paths)
{
    wxString list;
    for (std::size_t i = 0; i < paths.size(); ++i)
        list += (i ? ", " : "") + wxString::FromUTF8(paths[i]);
    return CShownText(
        "A device on USB cannot be opened (%s): this user may not use it. The udev rule\n"
        "  SUBSYSTEM==\"usb\", ATTRS{idVendor}==\"2e0b\", TAG+=\"uaccess\"\n"
        "in /etc/udev/rules.d/70-korvel-usb.rules gives access; the installer that\n"
        "fennik5-update carries puts it there (start fennik5-update once and answer Yes,\n"
        "or run its usb-driver-setup.sh with sudo). Then plug the instrument in again.",
        {list});
}
