#pragma once

// Values shared by the USB driver layer, its backends and the manager.
// Errors throughout the layer are errno values (0 = success).

#include <cstddef>
#include <cstdint>

namespace Orbo::USB::Driver {

// Device-interface classes of the Korvel driver. Enumeration and the
// driver-kind defaults go by these numbers.
enum class InterfaceClass : int {
    Generic = 1,       // "Korvel Generic USB Driver"
    GenericTrace = 2,  // "Korvel Generic Trace USB Driver"
    Vintra = 3,        // "Tarsel Vintra"
    Sonda = 4,         // "Tarsel Sonda"
};
inline constexpr int FirstInterfaceClass = 1;
inline constexpr int LastInterfaceClass = 4;

// How a device path is opened. Both are exclusive: a device grants one
// handle at a time.
enum class Access : std::uint8_t {
    Query = 1,  // synchronous, read only: control codes only
    Data = 2,   // asynchronous, read and write: control codes, pipes, interrupts
};

// Control codes of the driver (device type 0x22, buffered, any access).
namespace ControlCode {
inline constexpr std::uint32_t RegisterEvent = 0x222000;
inline constexpr std::uint32_t UnregisterEvent = 0x222004;
inline constexpr std::uint32_t ReadInterruptPacket = 0x22200C;
inline constexpr std::uint32_t GetDriverTag = 0x222080;
inline constexpr std::uint32_t GetManufacturerStringIndex = 0x2220C0;
inline constexpr std::uint32_t GetProductStringIndex = 0x2220C4;
inline constexpr std::uint32_t GetThirdStringIndex = 0x2220C8;
inline constexpr std::uint32_t GetInterfaceStringIndex = 0x2220CC;
inline constexpr std::uint32_t GetInterfaceNumber = 0x2220D0;
inline constexpr std::uint32_t ControlTransfer = 0x222100;
}  // namespace ControlCode

// Largest bulk transfer either way: one message frame.
inline constexpr std::size_t MaxTransferSize = 49152;
// Every interrupt packet has exactly this size.
inline constexpr std::size_t InterruptPacketSize = 16;
// The USB setup packet that ControlTransfer takes as input.
inline constexpr std::size_t SetupPacketSize = 8;

// An open device. Handles are never reused within one driver object, so a
// late completion of a closed handle can always be told apart from the
// completions of the next open of the same device.
using Handle = std::uint64_t;
inline constexpr Handle InvalidHandle = 0;

// What RegisterEvent signals when interrupt packets wait: an event HANDLE
// on Windows, an eventfd elsewhere.
#ifdef _WIN32
using EventHandle = void*;
#else
using EventHandle = int;
#endif

// Which operation a completion or a result belongs to.
enum class Operation : std::uint8_t {
    Read = 1,    // bulk IN
    Write = 2,   // bulk OUT
    Custom = 3,  // an entry posted by the owner of the queue (a stop entry)
};

// One entry of a completion queue.
struct Completion {
    std::uintptr_t key = 0;          // the key given to Associate (the slot)
    Handle handle = InvalidHandle;   // the handle whose operation ended
    Operation operation = Operation::Custom;
    std::size_t bytes = 0;           // bytes transferred (0 on error)
    int error = 0;                   // 0, or the errno that ended the operation
};

}  // namespace Orbo::USB::Driver
