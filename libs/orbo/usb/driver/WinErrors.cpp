#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinErrors.h"

#include <cerrno>

namespace Orbo::USB::Driver {

namespace {

struct ErrorPair {
    DWORD win32;
    int errnoValue;
};

constexpr ErrorPair ErrorTable[] = {
    {ERROR_SUCCESS, 0},
    // The kernel driver grants one handle at a time and refuses a second
    // open with ACCESS_DENIED: another program holds the device.
    {ERROR_ACCESS_DENIED, EBUSY},
    {ERROR_SHARING_VIOLATION, EBUSY},
    {ERROR_PIPE_BUSY, EBUSY},
    {ERROR_FILE_NOT_FOUND, ENOENT},
    {ERROR_PATH_NOT_FOUND, ENOENT},
    {ERROR_INVALID_NAME, EINVAL},
    {ERROR_BAD_PATHNAME, EINVAL},
    {ERROR_INVALID_PARAMETER, EINVAL},
    {ERROR_INVALID_FUNCTION, EINVAL},
    {ERROR_NOT_SUPPORTED, ENOTSUP},
    {ERROR_INVALID_HANDLE, EBADF},
    // The device went away (unplugged, or the other end of the pipe).
    {ERROR_DEVICE_NOT_CONNECTED, ENODEV},
    {ERROR_DEV_NOT_EXIST, ENODEV},
    {ERROR_DEVICE_REMOVED, ENODEV},
    {ERROR_BROKEN_PIPE, ENODEV},
    {ERROR_PIPE_NOT_CONNECTED, ENODEV},
    {ERROR_NO_DATA, ENODEV},
    // How the kernel's USB stack reports a stalled request.
    {ERROR_GEN_FAILURE, EPIPE},
    {ERROR_SEM_TIMEOUT, ETIMEDOUT},
    {ERROR_TIMEOUT, ETIMEDOUT},
    {WAIT_TIMEOUT, ETIMEDOUT},
    {ERROR_OPERATION_ABORTED, ECANCELED},
    // A frame larger than the buffer.
    {ERROR_MORE_DATA, EMSGSIZE},
    {ERROR_INSUFFICIENT_BUFFER, EMSGSIZE},
    {ERROR_NOT_ENOUGH_MEMORY, ENOMEM},
    {ERROR_OUTOFMEMORY, ENOMEM},
    {ERROR_NO_SYSTEM_RESOURCES, ENOMEM},
    {ERROR_IO_DEVICE, EIO},
    {ERROR_CRC, EIO},
};

}  // namespace

int ErrnoFromWin32(std::uint32_t error)
{
    for (const ErrorPair& pair : ErrorTable) {
        if (pair.win32 == error)
            return pair.errnoValue;
    }
    return EIO;
}

}  // namespace Orbo::USB::Driver
