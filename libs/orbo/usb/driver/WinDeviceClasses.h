#pragma once

// The device-interface classes of the kernel driver on Windows: the class
// GUID of each InterfaceClass, and the SetupAPI enumeration of the present
// interfaces of one class.

#include "orbo/usb/driver/DriverTypes.h"

#include <string>
#include <vector>

struct _GUID;

namespace Orbo::USB::Driver {

// The class GUID of an interface class; null for a number that is none.
const _GUID* InterfaceClassGuid(InterfaceClass interfaceClass);
// The interface class whose GUID is `guid`; false when it is none of ours.
bool InterfaceClassOf(const _GUID& guid, InterfaceClass& interfaceClass);

// The device paths (UTF-8) of the present interfaces of one class, in the
// order SetupAPI lists them. 0 or an errno; `paths` is untouched on error.
int EnumerateDeviceInterfaces(InterfaceClass interfaceClass, std::vector<std::string>& paths);

}  // namespace Orbo::USB::Driver
