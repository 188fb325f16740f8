#include "orbo/usb/driver/WinApi.h"

#include "orbo/usb/driver/WinDeviceControl.h"

namespace Orbo::USB::Driver {

namespace {

class CDeviceIoControl final : public IWinDeviceControl {
public:
    std::uint32_t Issue(const WinDevice& device, std::uint32_t code, const void* input,
                        std::uint32_t inputSize, void* output, std::uint32_t outputSize,
                        std::uint32_t& returned) override
    {
        DWORD count = 0;
        void* in = const_cast<void*>(input);
        if (!device.controlEvent) {
            // A query handle is synchronous: the driver answers control
            // codes at once, so there is nothing to time out.
            if (!DeviceIoControl(device.file, code, in, inputSize, output, outputSize, &count, nullptr))
                return GetLastError();
            returned = count;
            return ERROR_SUCCESS;
        }

        OVERLAPPED overlapped{};
        // The low bit keeps this request off the handle's completion port:
        // this thread waits for it itself.
        overlapped.hEvent =
            reinterpret_cast<HANDLE>(reinterpret_cast<ULONG_PTR>(device.controlEvent) | 1);
        ResetEvent(device.controlEvent);
        if (!DeviceIoControl(device.file, code, in, inputSize, output, outputSize, nullptr, &overlapped)) {
            const DWORD error = GetLastError();
            if (error != ERROR_IO_PENDING)
                return error;
            if (WaitForSingleObject(device.controlEvent, WinControlLimitMs) != WAIT_OBJECT_0) {
                // The request and `overlapped` must be back before this
                // frame goes: cancel, then wait for the cancellation.
                CancelIoEx(device.file, &overlapped);
                WaitForSingleObject(device.controlEvent, INFINITE);
                return ERROR_TIMEOUT;
            }
        }
        if (!GetOverlappedResult(device.file, &overlapped, &count, FALSE))
            return GetLastError();
        returned = count;
        return ERROR_SUCCESS;
    }
};

}  // namespace

std::unique_ptr<IWinDeviceControl> CreateWinDeviceControl()
{
    return std::make_unique<CDeviceIoControl>();
}

}  // namespace Orbo::USB::Driver
