/*
 * Turns a result code into display text by indexing a fixed table, and appends the system's
 * message for the error where the row ends in a colon and a space. Codes outside the table get a
 * fixed text, so no lookup leaves its bounds.
 */
#include "orbo/usb/ResultText.h"

#include <iterator>
#include <system_error>

namespace Orbo::USB {
namespace {

// One row a result code, indexed by the code; a text that ends in ": " is
// followed by the system's message for the result's error.
constexpr const char* kTexts[] = {
    "Success",                                                     // 0
    "Unable to open device: ",                                     // 1
    "Device already opened by another application",                // 2
    "Bulk pipe read cancelled",                                    // 3
    "Bulk pipe write cancelled",                                   // 4
    "Unable to start an async bulk read: A read already sent out",  // 5
    "Interrupt pipe read cancelled",                               // 6
    "Bulk pipe read failed: ",                                     // 7
    "Bulk pipe write failed: ",                                    // 8
    "Interrupt pipe read failed: ",                                // 9
    "Unknown internal error",                                      // 10
    "No matching overlapped structure",                            // 11
    "Undefined product type",                                      // 12
    "Device not supported",                                        // 13
    "PostMessage failed: ",                                        // 14
    "WaitForMultiple failed: ",                                    // 15
    "BuildDeviceList failed: ",                                    // 16
    "RegisterEvent failed: ",                                      // 17
    "UnregisterEvent failed: ",                                    // 18
    "Unable to create IOCompletionPort: ",                         // 19
};
// Stops the build when the number of rows and the last code disagree; it does not notice rows in
// the wrong order.
static_assert(std::size(kTexts) == kUSBCompletionQueueFailed + 1);

bool TakesSystemMessage(const wxString& text)
{
    return text.EndsWith(": ");
}

}  // namespace

wxString ResultText(const USBResult& result)
{
    // Tested ahead of the range check, which could otherwise answer with the less exact text
    // below.
    if (result.code == kUSBUnknownError)
        return "Unknown error";
    if (result.code < 0 || result.code >= static_cast<int>(std::size(kTexts)))
        return "Unknown result";
    const wxString text = kTexts[result.code];
    if (!TakesSystemMessage(text))
        return text;
    // On Linux, code 1 with error 2 gives "Unable to open device: No such file or directory"; code
    // 2 has returned above, its error unread.
    return text +
           wxString::FromUTF8(std::system_category().message(static_cast<int>(result.error)));
}

}  // namespace Orbo::USB
