#include "orbo/usb/ResultText.h"

#include <system_error>

namespace Orbo::USB {
namespace {

wxString SystemMessage(uint32_t error)
{
    return wxString::FromUTF8(std::system_category().message(static_cast<int>(error)));
}

}  // namespace

wxString ResultText(const USBResult& result)
{
    switch (result.code) {
    case 0: return "Success";
    case 1: return "Unable to open device: " + SystemMessage(result.error);
    case 2: return "Device already opened by another application";
    case 3: return "Bulk pipe read cancelled";
    case 4: return "Bulk pipe write cancelled";
    case 5: return "Unable to start an async bulk read: A read already sent out";
    case 6: return "Interrupt pipe read cancelled";
    case 7: return "Bulk pipe read failed: " + SystemMessage(result.error);
    case 8: return "Bulk pipe write failed: " + SystemMessage(result.error);
    case 9: return "Interrupt pipe read failed: " + SystemMessage(result.error);
    case 10: return "Unknown internal error";
    case 11: return "No matching overlapped structure";
    case 12: return "Undefined product type";
    case 13: return "Device not supported";
    case 14: return "PostMessage failed: " + SystemMessage(result.error);
    case 15: return "WaitForMultiple failed: " + SystemMessage(result.error);
    case 16: return "BuildDeviceList failed: " + SystemMessage(result.error);
    case 17: return "RegisterEvent failed: " + SystemMessage(result.error);
    case 18: return "UnregisterEvent failed: " + SystemMessage(result.error);
    case 19: return "Unable to create IOCompletionPort: " + SystemMessage(result.error);
    case 33: return "Unknown error";
    default: return "Unknown result";
    }
}

}  // namespace Orbo::USB
