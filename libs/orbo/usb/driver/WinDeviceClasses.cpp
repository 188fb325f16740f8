/*
 * Maps interface classes to the driver's GUIDs and back, and lists the device paths present for
 * one class through SetupAPI. The enumeration gets its GUID from the same table the reverse lookup
 * searches, opens a device information set for it, and walks the set by index. Each interface
 * takes two detail calls, one for the size and one for the path, which is then converted to UTF-8.
 */
#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinDeviceClasses.h"

#include "orbo/usb/driver/WinErrors.h"
#include "orbo/usb/driver/WinText.h"

#include <setupapi.h>

#include <cerrno>
#include <cstddef>
#include <cwchar>

namespace Orbo::USB::Driver {

namespace {

// The device-interface class GUIDs of the kernel driver, by InterfaceClass
// (Generic first).
constexpr GUID ClassGuids[LastInterfaceClass - FirstInterfaceClass + 1] = {
    {0x24ca9e5c, 0xc181, 0x4b58, {0xb3, 0xfc, 0x26, 0xa3, 0x5d, 0xcc, 0xe6, 0x63}},  // Generic
    {0x9e1539c0, 0xd0b2, 0x4757, {0x87, 0x0e, 0xa3, 0xa3, 0x33, 0x65, 0x0c, 0x5e}},  // GenericTrace
    {0xef3dd17d, 0x711f, 0x4af4, {0x9e, 0xec, 0x85, 0xf5, 0x6a, 0x0a, 0xa3, 0x54}},  // Vintra
    {0x27e45cda, 0x5af8, 0x42ef, {0x88, 0x21, 0x81, 0x37, 0x44, 0x2e, 0xdd, 0x67}},  // Sonda
};

// Device paths are short; a longer answer is not one of ours.
constexpr DWORD MaxDetailSize = 4096;

// Closes the device information set on every way out.
struct DeviceInfoSet {
    HDEVINFO set;
    explicit DeviceInfoSet(HDEVINFO opened) : set(opened) {}
    ~DeviceInfoSet()
    {
        if (set != INVALID_HANDLE_VALUE)
            SetupDiDestroyDeviceInfoList(set);
    }
    // A copy would destroy the same set a second time.
    DeviceInfoSet(const DeviceInfoSet&) = delete;
    DeviceInfoSet& operator=(const DeviceInfoSet&) = delete;
};

}  // namespace

const GUID* InterfaceClassGuid(InterfaceClass interfaceClass)
{
    const int number = static_cast<int>(interfaceClass);
    if (number < FirstInterfaceClass || number > LastInterfaceClass)
        return nullptr;
    // The table starts at FirstInterfaceClass, so that class reads entry 0; the range test above
    // keeps the index inside the array.
    return &ClassGuids[number - FirstInterfaceClass];
}

bool InterfaceClassOf(const GUID& guid, InterfaceClass& interfaceClass)
{
    for (int number = FirstInterfaceClass; number <= LastInterfaceClass; ++number) {
        if (IsEqualGUID(guid, ClassGuids[number - FirstInterfaceClass])) {
            interfaceClass = static_cast<InterfaceClass>(number);
            return true;
        }
    }
    return false;
}

int EnumerateDeviceInterfaces(InterfaceClass interfaceClass, std::vector<std::string>& paths)
{
    const GUID* guid = InterfaceClassGuid(interfaceClass);
    if (!guid)
        return EINVAL;
    // DIGCF_DEVICEINTERFACE makes SetupAPI take the GUID as an interface class rather than a setup
    // class; DIGCF_PRESENT leaves out devices that are known but not connected.
    DeviceInfoSet present(SetupDiGetClassDevsW(guid, nullptr, nullptr, DIGCF_PRESENT | DIGCF_DEVICEINTERFACE));
    if (present.set == INVALID_HANDLE_VALUE)
        return ErrnoFromWin32(GetLastError());

    std::vector<std::string> found;
    // DWORD-aligned room for SP_DEVICE_INTERFACE_DETAIL_DATA_W.
    std::vector<DWORD> detail;
    for (DWORD index = 0;; ++index) {
        SP_DEVICE_INTERFACE_DATA interfaceData{};
        // SetupAPI checks cbSize to learn the structure's version and fails the call when it is
        // not set.
        interfaceData.cbSize = sizeof interfaceData;
        if (!SetupDiEnumDeviceInterfaces(present.set, nullptr, guid, index, &interfaceData)) {
            const DWORD error = GetLastError();
            if (error == ERROR_NO_MORE_ITEMS)
                break;
            return ErrnoFromWin32(error);
        }
        DWORD required = 0;
        // With no buffer this call is expected to fail, so its result is ignored; only the size it
        // leaves in `required` counts, and that stays 0 if it could not tell.
        SetupDiGetDeviceInterfaceDetailW(present.set, &interfaceData, nullptr, 0, &required, nullptr);
        // An interface that went between the two calls answers nothing usable.
        if (required <= offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath) || required > MaxDetailSize)
            continue;
        // Rounded up to whole DWORDs: 101 bytes need (101 + 3) / 4 = 26 of them, 104 bytes. assign
        // also zeroes what the previous interface left.
        detail.assign((required + sizeof(DWORD) - 1) / sizeof(DWORD), 0);
        auto* data = reinterpret_cast<SP_DEVICE_INTERFACE_DETAIL_DATA_W*>(detail.data());
        // The size of the fixed structure, not of the buffer; the buffer's size goes in as
        // `required`.
        data->cbSize = sizeof(SP_DEVICE_INTERFACE_DETAIL_DATA_W);
        if (!SetupDiGetDeviceInterfaceDetailW(present.set, &interfaceData, data, required, nullptr, nullptr))
            continue;
        // The path ends at its terminator, or at the end of the room given.
        const std::size_t room =
            (required - offsetof(SP_DEVICE_INTERFACE_DETAIL_DATA_W, DevicePath)) / sizeof(wchar_t);
        const std::size_t length = wcsnlen(data->DevicePath, room);
        std::string path;
        // A path that is empty or not valid UTF-16 is left out without ending the list.
        if (length > 0 && WideToUtf8(data->DevicePath, length, path))
            found.push_back(std::move(path));
    }
    // Swapped in only after the walk has finished, so an error midway leaves the caller's list as
    // it was.
    paths.swap(found);
    return 0;
}

}  // namespace Orbo::USB::Driver
