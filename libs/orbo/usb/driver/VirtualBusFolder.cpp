/*
 * Picks the bus folder's path, puts it in one form, and checks or creates the folder on disk; a
 * separate name test tells which entries are device sockets. PrepareBusFolder ends in
 * CheckBusFolder, so a folder that already existed meets the same conditions as a new one.
 */
#include "orbo/usb/driver/VirtualBusFolder.h"

#include "orbo/usb/driver/DriverTypes.h"

#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace Orbo::USB::Driver::VirtualBus {

std::string DefaultBusFolder()
{
    const char* bus = std::getenv("KORVEL_VUSB_DIR");
    if (bus && *bus)
        return bus;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime)
        return std::string(runtime) + "/korvel-vusb";
    return "/tmp/korvel-vusb-" + std::to_string(getuid());
}

std::string NormalizeBusFolder(std::string folder)
{
    // The size test keeps the root: "/run/bus//" becomes "/run/bus", while "/" stays.
    while (folder.size() > 1 && folder.back() == '/')
        folder.pop_back();
    return folder;
}

int CheckBusFolder(const std::string& folder)
{
    struct stat info;
    // lstat does not follow a link in the last component; stat would describe its target, and the
    // ELOOP case could not occur.
    if (lstat(folder.c_str(), &info) != 0)
        return errno;
    if (S_ISLNK(info.st_mode))
        return ELOOP;
    if (!S_ISDIR(info.st_mode))
        return ENOTDIR;
    if (info.st_uid != geteuid())
        return EPERM;
    if ((info.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return EPERM;
    return 0;
}

int PrepareBusFolder(const std::string& folder)
{
    if (mkdir(folder.c_str(), S_IRWXU) != 0 && errno != EEXIST)
        return errno;
    return CheckBusFolder(folder);
}

int DeviceNameClass(const std::string& fileName)
{
    if (fileName.size() < 3 || fileName[1] != '-')
        return 0;
    // "3-probe" gives 3; a letter such as 'a' gives 49 and fails the range test.
    const int interfaceClass = fileName[0] - '0';
    if (interfaceClass < FirstInterfaceClass || interfaceClass > LastInterfaceClass)
        return 0;
    for (std::size_t i = 2; i < fileName.size(); ++i) {
        const char c = fileName[i];
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                             (c >= '0' && c <= '9') || c == '.' || c == '_' || c == '-';
        if (!allowed)
            return 0;
    }
    return interfaceClass;
}

}  // namespace Orbo::USB::Driver::VirtualBus
