#include "sim/instrument/IdentityTable.h"

#include "orbo/usb/driver/DriverTypes.h"

namespace Sim {

namespace {
constexpr std::uint8_t kManufacturerIndex = 1;
constexpr std::uint8_t kProductIndex = 2;
constexpr std::uint8_t kSerialIndex = 3;
constexpr std::uint8_t kInterfaceIndex = 4;
constexpr std::uint8_t kDeviceToHost = 0x80;
constexpr std::uint8_t kVendorDevice = 0xC0;
constexpr std::uint8_t kVendorInterface = 0xC1;
constexpr std::uint8_t kGetDescriptor = 6;
}  // namespace

VUsb::CControlTable IdentityTable(const Identity& id)
{
    namespace Code = Orbo::USB::Driver::ControlCode;
    using Table = VUsb::CControlTable;
    Table table;
    table.SetCode(Code::GetDriverTag, VUsb::Bytes(id.driverTag.begin(), id.driverTag.end()));
    table.SetCode(Code::GetManufacturerStringIndex, {kManufacturerIndex});
    table.SetCode(Code::GetProductStringIndex, {kProductIndex});
    table.SetCode(Code::GetThirdStringIndex, {kSerialIndex});
    table.SetCode(Code::GetInterfaceStringIndex, {kInterfaceIndex});
    table.SetCode(Code::GetInterfaceNumber, Table::U16(id.interfaceNumber));

    const VUsb::Bytes descriptor = {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64,
                                    static_cast<std::uint8_t>(id.vendorId), static_cast<std::uint8_t>(id.vendorId >> 8),
                                    static_cast<std::uint8_t>(id.productId), static_cast<std::uint8_t>(id.productId >> 8),
                                    0x00, 0x01, kManufacturerIndex, kProductIndex, kSerialIndex, 1};
    table.SetRequest(kDeviceToHost, kGetDescriptor, 0x0100, 0, descriptor);
    table.SetString(kManufacturerIndex, id.manufacturer);
    table.SetString(kProductIndex, id.productName);
    table.SetString(kSerialIndex, id.serial);
    table.SetString(kInterfaceIndex, id.interfaceName);

    table.SetRequest(kVendorDevice, 0, 0, 0, Table::U16(id.request0Value));
    table.SetRequest(kVendorDevice, 1, 0, 0, Table::U16(id.hardwareRevision));
    table.SetRequest(kVendorDevice, 2, 0, 0, Table::U16(id.imageType));
    table.SetRequest(kVendorDevice, 3, 0, 0, Table::U16(id.buildType));
    table.SetRequest(kVendorDevice, 4, 0, 0, Table::U16(id.osVersion));
    table.SetRequest(kVendorDevice, 5, 0, 0, Table::U16(id.osBuild));
    table.SetRequest(kVendorDevice, 8, 0, 0, Table::U32(id.maxMessageSize));
    table.SetRequest(kVendorInterface, 6, 0, id.interfaceNumber, VUsb::Bytes(id.unitName.begin(), id.unitName.end()));
    table.SetRequest(kVendorInterface, 9, 0, id.interfaceNumber, Table::U16(id.kind));
    return table;
}

}  // namespace Sim
