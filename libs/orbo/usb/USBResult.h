#pragma once

// The outcome of every operation of the USB manager: a result code with a
// fixed text (see ResultText) and the system error that caused it.

#include <cstdint>

namespace Orbo::USB {

// Result codes the manager produces; the numbers are fixed because the port
// maps them onto its own error codes.
enum USBResultCode : int {
    kUSBSuccess = 0,
    kUSBOpenFailed = 1,
    kUSBInUse = 2,
    kUSBReadCancelled = 3,
    kUSBWriteCancelled = 4,
    kUSBReadAlreadyPending = 5,
    kUSBInterruptCancelled = 6,
    kUSBReadFailed = 7,
    kUSBWriteFailed = 8,
    kUSBInterruptFailed = 9,
    kUSBInternalError = 10,
    kUSBNoMatchingOverlapped = 11,
    kUSBUndefinedProduct = 12,
    kUSBNotSupported = 13,
    kUSBPostFailed = 14,
    kUSBWaitFailed = 15,
    kUSBBuildDeviceListFailed = 16,
    kUSBRegisterEventFailed = 17,
    kUSBUnregisterEventFailed = 18,
    kUSBCompletionQueueFailed = 19,
    kUSBUnknownError = 33,
    kUSBUndefined = 34,
};

struct USBResult {
    int code = kUSBUndefined;
    // errno value of the failure, 0 when none.
    uint32_t error = 0;

    USBResult() = default;
    USBResult(int c, uint32_t e = 0) : code(c), error(e) {}

    bool Ok() const { return code == kUSBSuccess; }
    bool operator==(const USBResult&) const = default;
};

}  // namespace Orbo::USB
