/*
 * Registers a window for device-interface broadcasts, one registration per driver class, and tells
 * whether a received broadcast concerns one of those classes. Both directions rely on the GUID
 * table of WinDeviceClasses, so registration and filter cover the same classes.
 */
#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinDeviceNotices.h"

#include "orbo/usb/driver/WinDeviceClasses.h"

#include <dbt.h>

#include <cstddef>

namespace Orbo::USB::Driver {

CWinDeviceNotices::CWinDeviceNotices(void* window)
{
    for (int number = FirstInterfaceClass; number <= LastInterfaceClass; ++number) {
        DEV_BROADCAST_DEVICEINTERFACE_W filter{};
        filter.dbcc_size = sizeof filter;
        filter.dbcc_devicetype = DBT_DEVTYP_DEVICEINTERFACE;
        // The loop stays within the class range, so the lookup cannot return null here.
        filter.dbcc_classguid = *InterfaceClassGuid(static_cast<InterfaceClass>(number));
        // A failed registration leaves null in its slot and the loop goes on; Registered reports
        // it and the destructor skips it.
        m_notices[number - FirstInterfaceClass] =
            RegisterDeviceNotificationW(static_cast<HWND>(window), &filter, DEVICE_NOTIFY_WINDOW_HANDLE);
    }
}

CWinDeviceNotices::~CWinDeviceNotices()
{
    for (void* notice : m_notices) {
        if (notice)
            UnregisterDeviceNotification(notice);
    }
}

bool CWinDeviceNotices::Registered() const
{
    for (void* notice : m_notices) {
        if (!notice)
            return false;
    }
    return true;
}

bool IsDriverDeviceChange(std::uintptr_t wParam, std::intptr_t lParam)
{
    if ((wParam != DBT_DEVICEARRIVAL && wParam != DBT_DEVICEREMOVECOMPLETE) || lParam == 0)
        return false;
    const auto* header = reinterpret_cast<const DEV_BROADCAST_HDR*>(lParam);
    // The type and size are checked before the cast: the GUID ends at byte 28, after three DWORDs,
    // and a shorter message would be read past its end.
    if (header->dbch_devicetype != DBT_DEVTYP_DEVICEINTERFACE ||
        header->dbch_size < offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid) + sizeof(GUID))
        return false;
    const auto* change = reinterpret_cast<const DEV_BROADCAST_DEVICEINTERFACE_W*>(lParam);
    InterfaceClass interfaceClass;
    return InterfaceClassOf(change->dbcc_classguid, interfaceClass);
}

}  // namespace Orbo::USB::Driver
