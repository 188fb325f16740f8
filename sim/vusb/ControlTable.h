#pragma once

// What a virtual device answers to the driver control codes that reach it:
// fixed answers per control code, and for ControlTransfer per setup packet
// (request type, request, value, index; the length asked only trims the
// answer). A plain value type: build it, then hand it to the device.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <tuple>
#include <vector>

namespace VUsb {

using Bytes = std::vector<std::uint8_t>;

// One IOCTL_REPLY: a status (0, or an error number) and the output bytes.
// `silent` sends no reply at all (a device that hangs).
struct IoctlReply {
    std::uint32_t status = 0;
    Bytes data;
    bool silent = false;
};

class CControlTable {
public:
    // A control code (GetDriverTag, a string index, GetInterfaceNumber)
    // answers `data`, or fails with `status`.
    void SetCode(std::uint32_t code, Bytes data);
    void SetCodeError(std::uint32_t code, std::uint32_t status);

    // A control request answers `data` (an IN data stage).
    void SetRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                    std::uint16_t index, Bytes data);
    void RemoveRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                       std::uint16_t index);

    // String descriptor `index` (UTF-16LE of the text's bytes, asked with
    // language 0x0409). Index 0 is the language list and is set for you.
    void SetString(std::uint8_t index, const std::string& text);

    // The reply to one IOCTL. Unknown control codes fail with EINVAL;
    // control requests that are not in the table stall (EPIPE); the answer
    // is cut to wLength and to the size wanted.
    IoctlReply Answer(std::uint32_t code, const std::uint8_t* input, std::size_t inputSize,
                      std::uint32_t wanted) const;

    // Little-endian helpers for answers of vendor requests.
    static Bytes U16(std::uint16_t value);
    static Bytes U32(std::uint32_t value);

private:
    using RequestKey = std::tuple<std::uint8_t, std::uint8_t, std::uint16_t, std::uint16_t>;
    std::map<std::uint32_t, IoctlReply> m_codes;
    std::map<RequestKey, Bytes> m_requests;
};

}  // namespace VUsb
