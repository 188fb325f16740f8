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

struct ComponentVersion {
    std::uint16_t version = 0xFFFF;  // hundredths: 120 is 1.20
    std::uint16_t build = 0xFFFF;
};

struct InstrumentSettings {
    // --- what it is
    std::string name = "fennik";  // device name on the bus: "1-<name>.<plug>"
    std::string serial = "F5-000001";  // the serial number string descriptor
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
    bool stayInOsOnUpdateReboot = false;    // CReqReboot 4 comes back in the operating system
    // After a reboot into the operating system, report this instead of what
    // the flash holds (an update that "took" but reports something else).
    std::optional<ComponentVersion> osAfterUpdate;
};

}  // namespace Sim
