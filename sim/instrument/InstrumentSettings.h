#pragma once

// Everything the virtual Fennik 5 can be told: what it is, how it answers,
// and every way it can fail. One plain record; the defaults are a healthy
// instrument running its operating system 1.20 build 900, with no delays.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "talq/protocol/ui/UIInfoEntry.h"

namespace Sim {

enum class Mode : std::uint16_t {
    OperatingSystem = 0,  // imageType 0, CRpyVersion swType 0
    UpdateMode = 4,       // imageType 4, CRpyVersion swType 4
};

// One message on the wire, by protocol and message id; the occurrence
// counts from 1 over the whole life of the instrument (reboots included).
struct MessageRef {
    std::uint32_t protocolId = 0;
    std::uint32_t msgId = 0;
    int occurrence = 1;
};

// A control request of identification, by its setup packet: the device
// descriptor (80 06 0100), string descriptor N (80 06 03NN, any language
// and length) or vendor request N (C0 or C1 N, any value and index).
struct ControlRef {
    enum class Kind { Descriptor, String, Vendor };
    Kind kind = Kind::Vendor;
    std::uint8_t number = 0;  // the string index or vendor request
};

// How the instrument leaves the bus.
enum class LeaveWay {
    Die,   // its process dies: connections end, the socket stays (ECONNREFUSED)
    Pull,  // its cable is pulled: connections end, the socket goes (ENOENT)
};

// Leaves as the answer to a control request goes out, once: the first
// matching request while it runs `mode`.
struct LeaveOnControl {
    ControlRef at;
    Mode mode = Mode::OperatingSystem;
    LeaveWay way = LeaveWay::Die;
    // Pull only: plugged in again this long after (a new name), or never.
    std::optional<int> backAfterMs;
};

struct ComponentVersion {
    std::uint16_t version = 0xFFFF;  // hundredths: 120 is 1.20
    std::uint16_t build = 0xFFFF;
};

struct InstrumentSettings {
    // --- what it is
    std::string name = "fennik";  // device name on the bus: "1-<name>.<plug>"
    // The serial number string descriptor: any bytes, each one UTF-16
    // unit; a string descriptor holds 126, the rest is cut.
    std::string serial = "F5-000001";
    bool noSerial = false;  // the serial's string index is 0: none
    // Another Korvel product: the socket's interface class (1 to 4: 1
    // "Korvel Generic USB Driver", ... 4 "Tarsel Sonda") and the device
    // descriptor's idProduct.
    int interfaceClass = 1;
    std::uint16_t productId = 45;
    Mode startMode = Mode::OperatingSystem;
    std::uint16_t hardwareRevision = 3;
    std::uint32_t maxMessageSize = 49152;
    // The operating system held in flash at start: a valid container of this
    // version and build. The OS version it reports is that of the container
    // in flash whenever it boots it.
    std::uint16_t flashOsVersion = 120;
    std::uint16_t flashOsBuild = 900;
    // Versions of the other components (swType 5 Boot, 4 Update, 1 TP).
    ComponentVersion boot{105, 12};
    ComponentVersion update{210, 31};
    ComponentVersion tp{101, 7};
    // swTypes answered with result 3 ("cannot report").
    std::vector<int> unreportedComponents;

    // --- protocols offered (CQryProtocol); nullopt leaves one out.
    std::optional<int> itVersion = 3;  // update mode only
    std::optional<int> uiVersion = 1;
    int ctrlVersion = 0;

    // --- memory (flash sectors x sector size and the RAM size are
    // allocated; the addresses must leave each memory inside 32 bits)
    std::uint32_t flashSectors = 64;
    std::uint32_t sectorSize = 65536;
    std::uint32_t flashAddress = 0;
    std::uint32_t ramAddress = 0x80000000;
    std::uint32_t ramSize = 4 * 1024 * 1024;

    // --- display
    std::vector<Talq::Protocol::UI::UIInfoEntry> uiInfo{{0, 2, 0}};
    bool failUiInfo = false;  // UI CRpyInfo with nonzero result, no entries

    // --- timing (milliseconds, waited on the instrument's own thread)
    int rebootDelayMs = 0;
    int eraseDelayMs = 0;  // per sector

    // --- faults
    bool held = false;                      // another application holds it: every open refused
    std::optional<std::uint32_t> failEraseSector;   // CAckErase nonzero for this sector
    bool refuseXfrBegin = false;            // CAckXfrBegin nonzero
    std::optional<std::uint32_t> failDataBlock;     // CAckXfrData nonzero for block N (0-based, per transfer)
    bool wrongEndChecksum = false;          // CAckXfrEnd nonzero whatever the sum
    // The message is acted on as usual, but its reply does not go out.
    std::optional<MessageRef> dropReplyTo;
    // The reply to that message goes out with its last byte inverted.
    std::optional<MessageRef> corruptCrcOf;
    // The cable is pulled as that message arrives: it is not acted on, no
    // reply, and the instrument stays unplugged (until Plug).
    std::optional<MessageRef> unplugOn;
    // The message is acted on, and a BULK_IN_ERROR (EIO) goes out in place
    // of its reply (also for a message that has none): the updater's read
    // fails.
    std::optional<MessageRef> bulkInErrorOn;
    // An INTERRUPT_ERROR (EIO) goes out as that message arrives; the
    // message is acted on and answered as usual.
    std::optional<MessageRef> interruptErrorOn;
    // The message is acted on, and from then on the instrument takes no
    // frame from the host while it stays on the bus: every later write of
    // the host fails at once (the reply to that message still goes out).
    std::optional<MessageRef> refuseWritesAfter;
    // The reply to that message goes out twice, one right after the other.
    std::optional<MessageRef> repeatReplyTo;
    // The connection to the host ends as that message arrives, as when the
    // instrument's process dies: no reply, and its socket stays on the bus.
    std::optional<MessageRef> hangUpOn;
    // Control requests (ControlTransfer; the driver's own codes answer at
    // once) answered this late, or never (the host times out).
    int controlDelayMs = 0;
    bool stallControl = false;
    std::optional<LeaveOnControl> leaveOn;
    bool stayInOsOnUpdateReboot = false;    // CReqReboot 4 comes back in the operating system
    // After a reboot into the operating system, report this instead of what
    // the flash holds (an update that "took" but reports something else).
    std::optional<ComponentVersion> osAfterUpdate;
};

}  // namespace Sim
