#pragma once

// How the Windows backend issues a control code of the kernel driver on an
// open device: the one seam between the backend and the driver's control
// path, so that tests can stand in for the driver (its control codes and
// its interrupt packets). The product's is DeviceIoControl.

#include <cstdint>
#include <memory>

namespace Orbo::USB::Driver {

// A control code that the driver leaves unanswered this long is cancelled.
inline constexpr std::uint32_t WinControlLimitMs = 1000;

// One open device as the control path sees it.
struct WinDevice {
    void* file = nullptr;  // from CreateFileW
    // A manual-reset event of the handle's own when `file` is overlapped
    // (a data handle); null for a synchronous one (a query handle).
    void* controlEvent = nullptr;
};

class IWinDeviceControl {
public:
    virtual ~IWinDeviceControl() = default;

    // Issues `code` with `input` and room for `outputSize` bytes of answer.
    // Returns 0 or a Win32 error code; on success `returned` is the byte
    // count the driver reports, which the caller bounds by `outputSize`.
    // The backend issues one control code per device at a time. On an
    // overlapped device, waits at most WinControlLimitMs, then cancels the
    // request and returns ERROR_TIMEOUT; it never returns while the driver
    // may still write to `output`.
    virtual std::uint32_t Issue(const WinDevice& device, std::uint32_t code, const void* input,
                                std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                                std::uint32_t& returned) = 0;
};

// The kernel driver's: DeviceIoControl.
std::unique_ptr<IWinDeviceControl> CreateWinDeviceControl();

}  // namespace Orbo::USB::Driver
