#pragma once

// The one exception of the USB layer. It never crosses into the GUI thread's
// event handlers: the stream and port turn it into an event carrying the
// result.

#include <exception>

#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

class XUSBException : public std::exception {
public:
    XUSBException() = default;
    explicit XUSBException(const USBResult& result) : m_result(result) {}
    XUSBException(int code, uint32_t error) : m_result(code, error) {}

    const USBResult& GetResult() const { return m_result; }
    const char* what() const noexcept override { return "USB operation failed"; }

private:
    USBResult m_result;
};

}  // namespace Orbo::USB
