/*
 * Stores and looks up the canned answers of a virtual device. The setters fill two maps, one keyed
 * by control code and one by the first four fields of a setup packet; setting the same key again
 * replaces the earlier answer. Answer looks a ControlTransfer up in the request map and other
 * codes in the code map, and trims a copy, so the table itself never changes. Nothing here locks:
 * whoever shares a table between threads has to guard it.
 */
#include "sim/vusb/ControlTable.h"

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/UsbRequests.h"

#include <algorithm>
#include <cerrno>

namespace VUsb {

namespace ControlCode = Orbo::USB::Driver::ControlCode;

void CControlTable::SetCode(std::uint32_t code, Bytes data)
{
    m_codes[code] = IoctlReply{0, std::move(data), false};
}

void CControlTable::SetCodeError(std::uint32_t code, std::uint32_t status)
{
    m_codes[code] = IoctlReply{status, {}, false};
}

void CControlTable::SetRequest(std::uint8_t requestType, std::uint8_t request, std::uint16_t value,
                               std::uint16_t index, Bytes data)
{
    m_requests[RequestKey{requestType, request, value, index}] = std::move(data);
}

void CControlTable::RemoveRequest(std::uint8_t requestType, std::uint8_t request,
                                  std::uint16_t value, std::uint16_t index)
{
    m_requests.erase(RequestKey{requestType, request, value, index});
}

void CControlTable::SetString(std::uint8_t index, const std::string& text)
{
    // bLength is one byte: a longer text is cut.
    const std::size_t length = std::min<std::size_t>(text.size(), 126);
    // "F5" gives a length byte of 2 + 2 * 2 = 6. At the cut of 126 it is 254; one more character
    // would make 256, which wraps to 0 in a byte.
    Bytes descriptor{static_cast<std::uint8_t>(2 + 2 * length),
                     Orbo::USB::Request::kDescriptorString};
    for (std::size_t i = 0; i < length; ++i) {
        descriptor.push_back(static_cast<std::uint8_t>(text[i]));
        descriptor.push_back(0);
    }
    using namespace Orbo::USB::Request;
    SetRequest(kStandardInDevice, kGetDescriptor, DescriptorValue(kDescriptorString, index),
               kLanguageEnglishUs, descriptor);
    const Bytes languages{4, kDescriptorString, kLanguageEnglishUs & 0xFF, kLanguageEnglishUs >> 8};
    // Stored under language 0 and again under English, because Answer matches all four key fields
    // exactly and has no fallback.
    SetRequest(kStandardInDevice, kGetDescriptor, DescriptorValue(kDescriptorString), 0, languages);
    SetRequest(kStandardInDevice, kGetDescriptor, DescriptorValue(kDescriptorString),
               kLanguageEnglishUs, languages);
}

IoctlReply CControlTable::Answer(std::uint32_t code, const std::uint8_t* input,
                                 std::size_t inputSize, std::uint32_t wanted) const
{
    IoctlReply reply;
    if (code == ControlCode::ControlTransfer) {
        // Checked first, since the setup fields below are read at fixed offsets.
        if (inputSize < Orbo::USB::Driver::SetupPacketSize) {
            reply.status = EINVAL;
            return reply;
        }
        // The 16-bit fields are little-endian: index bytes 09 04 become 0x0409.
        const RequestKey key{input[0], input[1], static_cast<std::uint16_t>(input[2] | input[3] << 8),
                             static_cast<std::uint16_t>(input[4] | input[5] << 8)};
        const std::size_t length = static_cast<std::size_t>(input[6] | input[7] << 8);
        const auto found = m_requests.find(key);
        if (found == m_requests.end()) {
            reply.status = EPIPE;  // a stalled request
            return reply;
        }
        // With 18 bytes stored, a length of 64 and 8 wanted, 8 go out. A length of 0 succeeds with
        // no data.
        const std::size_t size = std::min({found->second.size(), length, std::size_t{wanted}});
        reply.data.assign(found->second.begin(), found->second.begin() + size);
        return reply;
    }
    const auto found = m_codes.find(code);
    if (found == m_codes.end()) {
        reply.status = EINVAL;
        return reply;
    }
    reply = found->second;
    if (reply.data.size() > wanted)
        reply.data.resize(wanted);
    return reply;
}

Bytes CControlTable::U16(std::uint16_t value)
{
    return Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
}

Bytes CControlTable::U32(std::uint32_t value)
{
    return Bytes{static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                 static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
}

}  // namespace VUsb
