/*
 * Turns one Identity into the table of answers the virtual bus looks up when a host identifies the
 * instrument. The table reflects the Identity at the moment of the call, so a change of running
 * mode shows only in a table built afterwards. The control codes, the device descriptor and the
 * strings have to agree on the string indexes, which is why they share the same constants.
 */
#include "sim/instrument/IdentityTable.h"

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/UsbRequests.h"

namespace Sim {

namespace Request = Orbo::USB::Request;

namespace {
constexpr std::uint8_t kManufacturerIndex = 1;
constexpr std::uint8_t kProductIndex = 2;
constexpr std::uint8_t kSerialIndex = 3;
constexpr std::uint8_t kInterfaceIndex = 4;
}  // namespace

VUsb::CControlTable IdentityTable(const Identity& id)
{
    namespace Code = Orbo::USB::Driver::ControlCode;
    using Table = VUsb::CControlTable;
    Table table;
    table.SetCode(Code::GetDriverTag, VUsb::Bytes(id.driverTag.begin(), id.driverTag.end()));
    table.SetCode(Code::GetManufacturerStringIndex, {kManufacturerIndex});
    table.SetCode(Code::GetProductStringIndex, {kProductIndex});
    // Index 0 means "no string" in USB, so without a serial both the control code and the
    // descriptor give 0, and no serial string is stored.
    const std::uint8_t serialIndex = id.noSerial ? 0 : kSerialIndex;
    table.SetCode(Code::GetThirdStringIndex, {serialIndex});
    table.SetCode(Code::GetInterfaceStringIndex, {kInterfaceIndex});
    table.SetCode(Code::GetInterfaceNumber, Table::U16(id.interfaceNumber));

    // The first byte is the descriptor's own length and must match the 18 bytes listed. Two-byte
    // fields go low byte first, as USB requires: product 45 becomes 0x2D, 0x00.
    const VUsb::Bytes descriptor = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64,
                                    static_cast<std::uint8_t>(id.vendorId), static_cast<std::uint8_t>(id.vendorId >> 8),
                                    static_cast<std::uint8_t>(id.productId), static_cast<std::uint8_t>(id.productId >> 8),
                                    0x00, 0x01, kManufacturerIndex, kProductIndex, serialIndex, 1};
    table.SetRequest(Request::kStandardInDevice, Request::kGetDescriptor,
                     Request::DescriptorValue(Request::kDescriptorDevice), 0, descriptor);
    table.SetString(kManufacturerIndex, id.manufacturer);
    table.SetString(kProductIndex, id.productName);
    if (!id.noSerial)
        table.SetString(kSerialIndex, id.serial);
    table.SetString(kInterfaceIndex, id.interfaceName);

    table.SetRequest(Request::kVendorInDevice, Request::kRequest0Value, 0, 0, Table::U16(id.request0Value));
    table.SetRequest(Request::kVendorInDevice, Request::kHardwareRevision, 0, 0, Table::U16(id.hardwareRevision));
    table.SetRequest(Request::kVendorInDevice, Request::kImageType, 0, 0, Table::U16(id.imageType));
    table.SetRequest(Request::kVendorInDevice, Request::kBuildType, 0, 0, Table::U16(id.buildType));
    table.SetRequest(Request::kVendorInDevice, Request::kOsVersion, 0, 0, Table::U16(id.osVersion));
    table.SetRequest(Request::kVendorInDevice, Request::kOsBuild, 0, 0, Table::U16(id.osBuild));
    table.SetRequest(Request::kVendorInDevice, Request::kMaxMessageSize, 0, 0, Table::U32(id.maxMessageSize));
    // The unit name and the kind are filed under the interface number as index, unlike the device
    // requests above, which use 0.
    table.SetRequest(Request::kVendorInInterface, Request::kUnitName, 0, id.interfaceNumber, VUsb::Bytes(id.unitName.begin(), id.unitName.end()));
    table.SetRequest(Request::kVendorInInterface, Request::kKind, 0, id.interfaceNumber, Table::U16(id.kind));
    return table;
}

}  // namespace Sim
