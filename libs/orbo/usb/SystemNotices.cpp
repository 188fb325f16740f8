// Device-change notices on Linux: the driver's notice descriptor, watched by
// the GUI loop. There are no power broadcasts here.
#include "orbo/usb/SystemNotices.h"

#include <wx/evtloop.h>
#include <wx/evtloopsrc.h>

#include "orbo/usb/USBMan.h"
#include "orbo/usb/driver/IUsbDriver.h"

namespace Orbo::USB {
namespace {

class CChangeNoticeSource : public ISystemNotices, private wxEventLoopSourceHandler {
public:
    CChangeNoticeSource(CUSBMan& manager, int fd)
        : m_manager(manager),
          m_source(wxEventLoopBase::AddSourceForFD(fd, this, wxEVENT_SOURCE_INPUT))
    {
    }
    ~CChangeNoticeSource() override { delete m_source; }

private:
    void OnReadWaiting() override { m_manager.OnChangeNotice(); }
    void OnWriteWaiting() override {}
    void OnExceptionWaiting() override {}

    CUSBMan& m_manager;
    wxEventLoopSource* m_source;
};

}  // namespace

std::unique_ptr<ISystemNotices> WatchSystemNotices(CUSBMan& manager, Driver::IUsbDriver& driver)
{
    const int fd = driver.ChangeNoticeFd();
    if (fd < 0)
        return nullptr;
    return std::make_unique<CChangeNoticeSource>(manager, fd);
}

}  // namespace Orbo::USB
