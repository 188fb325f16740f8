// Identification of a new device with the driver's control codes and USB
// control requests. Blocks on the device: runs on an identification worker,
// never on the GUI thread. Every answer is outside input: lengths are taken
// from what the driver returned, never from what the device claims.

#include <algorithm>
#include <cerrno>
#include <iterator>

#include "orbo/usb/DeviceQuery.h"
#include "orbo/usb/USBDeviceInfo.h"
#include "orbo/usb/driver/IUsbDriver.h"
#include "orbo/usb/driver/UsbRequests.h"

namespace Orbo::USB {

namespace {

using Driver::Handle;
using Driver::IUsbDriver;
namespace Code = Driver::ControlCode;

constexpr size_t kTextBufferSize = 255;
// A reply may fill the whole buffer; at most this much of it is text.
constexpr size_t kDriverTagTextMax = 254;
constexpr size_t kUnitNameTextMax = 253;
constexpr char kDriverTag[] = "KORVLUSB";

struct DriverKind {
    const char* productName;
    const char* interfaceName;
    int productId;
    bool eventCapable;
};

const DriverKind* KindOfClass(int interfaceClass)
{
    static const DriverKind kinds[] = {
        {"Korvel Generic USB Driver", "Control", 3, true},
        {"Korvel Generic Trace USB Driver", "Trace", 0xFFFF, true},
        {"Tarsel Vintra", "Control", 2, true},
        {"Tarsel Sonda", "Control", 1, false},
    };
    if (interfaceClass < Driver::FirstInterfaceClass || interfaceClass > Driver::LastInterfaceClass)
        return nullptr;
    return &kinds[interfaceClass - Driver::FirstInterfaceClass];
}

// Bytes as text, one character each, up to the first NUL.
wxString BytesAsText(const uint8_t* bytes, size_t count)
{
    wxString text;
    for (size_t i = 0; i < count && bytes[i]; ++i)
        text += wxUniChar(static_cast<unsigned int>(bytes[i]));  // Latin-1
    return text;
}

// Talks to one device opened for query.
class CDeviceQuery {
public:
    CDeviceQuery(IUsbDriver& driver, Handle handle, const std::atomic<bool>& cancelled)
        : m_driver(driver), m_handle(handle), m_cancelled(cancelled)
    {
    }

    // A driver control code, unless identification has been given up: a
    // device that left or a manager that ends waits for one request at most.
    int Ioctl(uint32_t code, const void* input, size_t inputSize, void* output,
              size_t outputSize, size_t& returned)
    {
        if (m_cancelled.load())
            return ECANCELED;
        return m_driver.Ioctl(m_handle, code, input, inputSize, output, outputSize, returned);
    }

    // An IN control request; sets returned. False when it failed.
    bool Control(uint8_t requestType, uint8_t request, uint16_t value, uint16_t index,
                 uint16_t length, uint8_t* out, size_t& returned)
    {
        const uint8_t setup[Driver::SetupPacketSize] = {
            requestType, request,
            static_cast<uint8_t>(value & 0xFF), static_cast<uint8_t>(value >> 8),
            static_cast<uint8_t>(index & 0xFF), static_cast<uint8_t>(index >> 8),
            static_cast<uint8_t>(length & 0xFF), static_cast<uint8_t>(length >> 8)};
        returned = 0;
        return Ioctl(Code::ControlTransfer, setup, sizeof setup, out, length, returned) == 0;
    }

    // A vendor request of 2 or 4 bytes: answered only with all of them.
    bool Vendor(uint8_t requestType, uint8_t request, uint16_t index, uint16_t length,
                uint32_t& value)
    {
        uint8_t answer[4] = {};
        size_t returned = 0;
        if (!Control(requestType, request, 0, index, length, answer, returned) ||
            returned != length)
            return false;
        value = 0;
        for (size_t i = length; i-- > 0;)
            value = (value << 8) | answer[i];
        return true;
    }

    bool Vendor16(uint8_t requestType, uint8_t request, uint16_t index, uint16_t& out)
    {
        uint32_t value = 0;
        if (!Vendor(requestType, request, index, 2, value))
            return false;
        out = static_cast<uint16_t>(value);
        return true;
    }

    // A string descriptor whose index a control code gives.
    bool FetchString(uint32_t indexCode, wxString& text)
    {
        uint8_t index = 0;
        size_t returned = 0;
        if (Ioctl(indexCode, nullptr, 0, &index, 1, returned) != 0 ||
            returned < 1)
            return false;
        const uint16_t value = Request::DescriptorValue(Request::kDescriptorString, index);
        uint8_t descriptor[kTextBufferSize] = {};
        if (!Control(Request::kStandardInDevice, Request::kGetDescriptor, value,
                     Request::kLanguageEnglishUs, 2, descriptor, returned) ||
            returned < 1)
            return false;
        const uint8_t length = descriptor[0];
        if (!Control(Request::kStandardInDevice, Request::kGetDescriptor, value,
                     Request::kLanguageEnglishUs, length, descriptor, returned) ||
            returned == 0)
            return false;
        // The low byte of each UTF-16 unit after the 2-byte header.
        wxString result;
        for (size_t i = 2; i + 1 < returned; i += 2)
            result += wxUniChar(static_cast<unsigned int>(descriptor[i]));
        text = result;
        return true;
    }

    bool DriverTagIsOurs()
    {
        uint8_t tag[kTextBufferSize] = {};
        size_t returned = 0;
        if (Ioctl(Code::GetDriverTag, nullptr, 0, tag, sizeof tag, returned) != 0)
            return false;
        const size_t length = std::min(returned, kDriverTagTextMax);
        return BytesAsText(tag, length).StartsWith(kDriverTag);
    }

    bool InterfaceNumber(uint16_t& number)
    {
        uint8_t answer[2] = {};
        size_t returned = 0;
        if (Ioctl(Code::GetInterfaceNumber, nullptr, 0, answer, sizeof answer, returned) != 0 ||
            returned != sizeof answer)
            return false;
        number = static_cast<uint16_t>(answer[0] | answer[1] << 8);
        return true;
    }

    bool UnitName(uint16_t interfaceNumber, wxString& name)
    {
        uint8_t answer[kTextBufferSize] = {};
        size_t returned = 0;
        if (!Control(Request::kVendorInInterface, Request::kUnitName, 0, interfaceNumber,
                     kTextBufferSize, answer, returned))
            return false;
        name = BytesAsText(answer, std::min(returned, kUnitNameTextMax));
        return true;
    }

    // The device descriptor's vendor and product; vendor 0 when unanswered.
    bool DeviceDescriptor(CUSBDeviceInfo& q)
    {
        uint8_t descriptor[Request::kDeviceDescriptorSize] = {};
        size_t returned = 0;
        // idVendor and idProduct are bytes 8 to 11: a shorter answer has
        // neither.
        if (!Control(Request::kStandardInDevice, Request::kGetDescriptor,
                     Request::DescriptorValue(Request::kDescriptorDevice), 0, sizeof descriptor,
                     descriptor, returned) ||
            returned < 12) {
            q.vendorId = 0;
            return false;
        }
        q.vendorId = static_cast<uint16_t>(descriptor[8] | descriptor[9] << 8);
        q.productId = descriptor[10] | descriptor[11] << 8;
        return true;
    }

    // Everything a Korvel driver's device answers, in the order asked; a
    // request left unanswered keeps the record's value. True when all were
    // answered.
    bool Identity(CUSBDeviceInfo& q)
    {
        bool answered = DeviceDescriptor(q);
        answered &= FetchString(Code::GetManufacturerStringIndex, q.manufacturer);
        answered &= FetchString(Code::GetProductStringIndex, q.productName);
        answered &= FetchString(Code::GetInterfaceStringIndex, q.interfaceName);
        answered &= InterfaceNumber(q.interfaceNumber);

        uint16_t kindValue = 0;
        if (Vendor16(Request::kVendorInInterface, Request::kKind, q.interfaceNumber, kindValue))
            q.kind = kindValue;
        else
            answered = false;
        uint32_t maxMessage = 0;
        if (Vendor(Request::kVendorInDevice, Request::kMaxMessageSize, 0, 4, maxMessage))
            q.maxMessageSize = maxMessage;
        else
            answered = false;
        answered &= FetchString(Code::GetThirdStringIndex, q.thirdString);
        answered &= Vendor16(Request::kVendorInDevice, Request::kOsVersion, 0, q.osVersion);
        answered &= Vendor16(Request::kVendorInDevice, Request::kOsBuild, 0, q.osBuild);
        answered &= Vendor16(Request::kVendorInDevice, Request::kImageType, 0, q.imageType);
        answered &= Vendor16(Request::kVendorInDevice, Request::kBuildType, 0, q.buildType);
        answered &= Vendor16(Request::kVendorInDevice, Request::kHardwareRevision, 0,
                             q.hardwareRevision);
        answered &= Vendor16(Request::kVendorInDevice, Request::kRequest0Value, 0, q.request0Value);
        answered &= UnitName(q.interfaceNumber, q.unitName);
        return answered;
    }

private:
    IUsbDriver& m_driver;
    Handle m_handle;
    const std::atomic<bool>& m_cancelled;
};

// What a record holds for every request that goes unanswered.
CUSBDeviceInfo UnansweredRecord(uint8_t slot)
{
    CUSBDeviceInfo q(slot);
    q.manufacturer = "Korvel Audio AB";
    q.unitName = q.thirdString = "(unknown)";
    q.vendorId = kKorvelVendorId;
    q.interfaceNumber = q.request0Value = q.hardwareRevision = q.imageType = q.buildType =
        q.osVersion = q.osBuild = 0xFFFF;
    q.kind = -1;
    q.maxMessageSize = 0;
    return q;
}

void TakeDriverKind(const DriverKind& kind, CUSBDeviceInfo& q)
{
    q.productName = kind.productName;
    q.interfaceName = kind.interfaceName;
    q.productId = kind.productId;
    q.eventCapable = kind.eventCapable;
}

bool HasNoInterruptPipe(int productId)
{
    const auto& none = Request::kProductsWithoutInterrupts;
    return std::find(std::begin(none), std::end(none), productId) != std::end(none);
}

}  // namespace

bool IsKnownInterfaceClass(int interfaceClass)
{
    return KindOfClass(interfaceClass) != nullptr;
}

int QueryDeviceCapabilities(IUsbDriver& driver, const std::string& path, int interfaceClass,
                            CUSBDeviceInfo& record, uint32_t& lastError,
                            const std::atomic<bool>& cancelled)
{
    CUSBDeviceInfo q = UnansweredRecord(record.slot);
    const DriverKind* kind = KindOfClass(interfaceClass);
    if (!kind)
        return 2;
    TakeDriverKind(*kind, q);

    if (cancelled.load())
        return 2;
    Handle handle = Driver::InvalidHandle;
    if (const int error = driver.Open(path, Driver::Access::Query, handle)) {
        lastError = static_cast<uint32_t>(error);
        // A held device keeps the blank record but for the one thing known
        // without asking it: its driver class's product, so that a bench
        // can leave another product that another program holds alone.
        if (error == EBUSY)
            record.productId = q.productId;
        return error == EBUSY ? 1 : 2;
    }

    CDeviceQuery device(driver, handle, cancelled);
    const bool ours = device.DriverTagIsOurs();
    const bool answered = !ours || device.Identity(q);
    driver.Close(handle);
    if (HasNoInterruptPipe(q.productId))
        q.eventCapable = false;
    q.foreignDriver = !ours;
    q.inUseByOther = record.inUseByOther;
    record = q;
    return answered ? 0 : 3;
}

}  // namespace Orbo::USB
