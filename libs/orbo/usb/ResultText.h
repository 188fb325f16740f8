#pragma once

#include <wx/string.h>

#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

// The fixed text of a result, with the system's message of its error where
// the code carries one. Builds a new string on each call; safe on any thread.
wxString ResultText(const USBResult& result);

}  // namespace Orbo::USB
