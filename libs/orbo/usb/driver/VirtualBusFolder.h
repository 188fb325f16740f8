#pragma once

// The bus folder of the virtual USB bus: where it is, whether it may be
// trusted, and which of its entries are device interfaces. Shared by the
// host backend and the device library.

#include <string>

namespace Orbo::USB::Driver::VirtualBus {

// $KORVEL_VUSB_DIR, else $XDG_RUNTIME_DIR/korvel-vusb, else
// /tmp/korvel-vusb-<uid>.
std::string DefaultBusFolder();

// 0 when `folder` may be used as the bus: a real directory (ENOTDIR; a
// symbolic link gives ELOOP), owned by this user and closed to group and
// others (EPERM, since another user could plant devices there). ENOENT
// when it does not exist.
int CheckBusFolder(const std::string& folder);

// The folder as every path of the bus starts: without trailing slashes.
std::string NormalizeBusFolder(std::string folder);

// Creates the folder with mode 0700 when it is missing, then checks it.
int PrepareBusFolder(const std::string& folder);

// The interface class (1 to 4) of a device socket named
// "<class>-<name>", name of [A-Za-z0-9._-]; 0 for any other name.
int DeviceNameClass(const std::string& fileName);

}  // namespace Orbo::USB::Driver::VirtualBus
