#pragma once

// The errno value of a Win32 error code, as the driver layer reports its
// errors (see IUsbDriver.h).

#include <cstdint>

namespace Orbo::USB::Driver {

// 0 for ERROR_SUCCESS; EIO for an error the table does not know.
int ErrnoFromWin32(std::uint32_t error);

}  // namespace Orbo::USB::Driver
