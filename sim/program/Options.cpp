/*
 * Turns the command line into instrument settings, and prints its help from the same table that
 * drives the parsing. ParseOptions starts from ProgramDefaults, finds each argument in the table
 * and runs that entry's function, which reads its value with the small parsers and throws
 * CUsageError on bad text. What depends on several options together is checked after the last
 * argument: the leave options, the memory layout and the serial numbers. EachInstrument then
 * derives one set of settings per instrument from the finished Options, and FlashOutFile names the
 * files from those serials.
 */
#include "sim/program/Options.h"

#include <cctype>
#include <charconv>
#include <functional>
#include <map>
#include <sstream>

namespace SimProgram {

using Sim::InstrumentSettings;
using Sim::MessageRef;

namespace {

// 268435456 bytes. It bounds the sector size, the RAM size and the product of sectors and sector
// size, for each instrument on its own.
constexpr std::uint64_t kMaxMemory = 256u << 20;  // bytes of flash or RAM

// Reads the whole text as one decimal or 0x number: "0x1F" gives 31, and "010" gives 10, not
// octal. The result is narrowed to 32 bits, so max must not be above 0xFFFFFFFF.
std::uint32_t Number(const std::string& text, std::uint64_t max, const std::string& what)
{
    // A bare "0x" does not count as hexadecimal; it is read as decimal, stops at the x and is
    // refused below.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
    // from_chars stops at the first character it cannot use, so end != last refuses "12a". It
    // takes no sign and no leading blank for an unsigned value, so "-1" and " 1" fail too, and ec
    // reports a number that does not fit 64 bits.
    if (text.empty() || first == last || ec != std::errc() || end != last || value > max)
        throw CUsageError(what + " \"" + text + "\" is not a number from 0 to " + std::to_string(max));
    return static_cast<std::uint32_t>(value);
}

// "1.20" or hundredths ("120").
std::uint16_t VersionNumber(const std::string& text, const std::string& what)
{
    // Without a dot the text already counts hundredths: "120" and "1.20" both give 120.
    const std::size_t dot = text.find('.');
    if (dot == std::string::npos)
        return static_cast<std::uint16_t>(Number(text, 0xFFFF, what));
    const std::string minor = text.substr(dot + 1);
    // Exactly two digits are needed after the dot, so "1.2" is refused instead of being read as
    // 1.02.
    if (minor.size() != 2)
        throw CUsageError(what + " \"" + text + "\" is not a version like 1.20");
    // 655 is the largest whole part that can fit 16 bits: 655.35 gives 65535. 655.36 to 655.99
    // pass both limits here and are caught by the check below.
    const std::uint32_t value = Number(text.substr(0, dot), 655, what) * 100 + Number(minor, 99, what);
    if (value > 0xFFFF)
        throw CUsageError(what + " \"" + text + "\" is too large");
    return static_cast<std::uint16_t>(value);
}

// Keeps empty parts: "0,,2" gives three, and an empty text gives one empty part. The result
// therefore has at least one element, and callers only check how many there are.
std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::size_t start = 0;
    for (;;) {
        const std::size_t at = text.find(separator, start);
        // When no separator is left, at is npos and the count is larger than the rest of the text,
        // which substr cuts to its end. A separator at the very end leaves start equal to the
        // size, which substr allows and turns into an empty part.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos)
            return parts;
        start = at + 1;
    }
}

// "VERSION,BUILD".
Sim::ComponentVersion Component(const std::string& text, const std::string& what)
{
    // "1.24,994" gives version 124 and build 994. An empty part is refused by the number parsers.
    const std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != 2)
        throw CUsageError(what + " \"" + text + "\" is not VERSION,BUILD (1.24,994)");
    return {VersionNumber(parts[0], what + " version"), static_cast<std::uint16_t>(Number(parts[1], 0xFFFF, what + " build"))};
}

// The messages the updater sends, by name, for the fault options.
const std::map<std::string, MessageRef>& MessageNames()
{
    // Each value is protocol number, message number and occurrence. The 1 is the occurrence used
    // when the option text gives none. Being a map, it also lists the names in sorted order in the
    // help.
    static const std::map<std::string, MessageRef> names = {
        {"ctrl:CQryVersion", {7, 0, 1}},   {"ctrl:CQryProtocol", {7, 2, 1}}, {"ctrl:CReqReboot", {7, 4, 1}},
        {"ctrl:CReqBoot", {7, 5, 1}},      {"ctrl:CQryVersionSpec", {7, 6, 1}},
        {"ctrl:CReqSetSerial", {7, 8, 1}}, {"it:CQryInfo", {2, 0, 1}},       {"it:CReqXfrBegin", {2, 2, 1}},
        {"it:CReqXfrData", {2, 4, 1}},     {"it:CReqXfrEnd", {2, 6, 1}},     {"it:CReqErase", {2, 8, 1}},
        {"ui:CReqBegin", {6, 0, 1}},       {"ui:CReqEnd", {6, 2, 1}},        {"ui:CQryInfo", {6, 4, 1}},
        {"ui:CReqText", {6, 6, 1}},        {"ui:CReqProgress", {6, 7, 1}},
    };
    return names;
}

// "it:CReqErase:3", "ctrl:CQryVersion", or numbers "2:8:3".
MessageRef Message(const std::string& text, const std::string& what)
{
    std::vector<std::string> parts = Split(text, ':');
    if (parts.size() < 2 || parts.size() > 3)
        throw CUsageError(what + " \"" + text + "\" is not PROTOCOL:MESSAGE[:OCCURRENCE]");
    MessageRef ref;
    // A full name is tried first. Otherwise the protocol may be a name or a number, but the
    // message must be a number: "it:CReqErase:3", "it:8:3" and "2:8:3" all mean the same, while
    // "2:CReqErase" is refused.
    const auto named = MessageNames().find(parts[0] + ":" + parts[1]);
    if (named != MessageNames().end()) {
        ref = named->second;
    } else {
        static const std::map<std::string, std::uint32_t> protocols = {{"ctrl", 7}, {"it", 2}, {"ui", 6}};
        const auto protocol = protocols.find(parts[0]);
        ref.protocolId = protocol != protocols.end() ? protocol->second : Number(parts[0], 15, what + " protocol");
        ref.msgId = Number(parts[1], 0xFFFFFFFF, what + " message");
    }
    if (parts.size() == 3) {
        // The limit is the largest 32-bit signed value, since the occurrence is kept as an int.
        // Number also accepts 0, so that is refused separately.
        ref.occurrence = static_cast<int>(Number(parts[2], 0x7FFFFFFF, what + " occurrence"));
        if (ref.occurrence == 0)
            throw CUsageError(what + " occurrence counts from 1");
    }
    return ref;
}

// "descriptor", "string:N" or "vendor:N".
Sim::ControlRef Control(const std::string& text)
{
    using Kind = Sim::ControlRef::Kind;
    // The descriptor request takes no number, so "descriptor:0" falls through and is refused.
    // "string:3" gives kind String with number 3.
    if (text == "descriptor")
        return {Kind::Descriptor, 0};
    const std::vector<std::string> parts = Split(text, ':');
    if (parts.size() != 2 || (parts[0] != "string" && parts[0] != "vendor"))
        throw CUsageError("--leave-on \"" + text + "\" is not descriptor, string:N or vendor:N");
    return {parts[0] == "string" ? Kind::String : Kind::Vendor,
            static_cast<std::uint8_t>(Number(parts[1], 255, "--leave-on " + parts[0]))};
}

// No value means the protocol is not offered, which differs from offering version 0.
std::optional<int> VersionOrNone(const std::string& text, const std::string& what)
{
    if (text == "none")
        return std::nullopt;
    return static_cast<int>(Number(text, 255, what));
}

// One command line option. A null value tells ParseOptions to accept no value and UsageText to
// print none; otherwise value is the placeholder shown in the help and in the message for a
// missing value. Switches have apply called with an empty text, which they ignore.
struct Option {
    const char* name;
    const char* value;  // nullptr: a switch
    const char* help;
    std::function<void(Options&, const std::string&)> apply;
};

// Built at the first call and kept for the program's life, so ParseOptions can hold pointers to
// its entries. The functions run in command line order: a repeated option replaces its earlier
// value, except for the ones that add to a list. Defaults named in the help are plain text and
// must be changed along with the settings they describe.
const std::vector<Option>& Table()
{
    using O = Options;
    using S = const std::string&;
    static const std::vector<Option> table = {
        {"--bus", "DIR", "bus folder (default: $KORVEL_VUSB_DIR, else $XDG_RUNTIME_DIR/korvel-vusb, else /tmp/korvel-vusb-UID)",
         [](O& o, S v) { o.bus = v; }},
        {"--name", "NAME", "device name on the bus, [A-Za-z0-9._-] (default fennik): sockets 1-NAME.1, 1-NAME.2, ...",
         [](O& o, S v) {
             // The empty name needs its own test, because find_first_not_of finds nothing wrong in
             // it. With several instruments EachInstrument adds "-1", "-2" and so on, which stay
             // within the allowed characters.
             if (v.empty() || v.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") != std::string::npos)
                 throw CUsageError("name \"" + v + "\" must be letters, digits, '.', '_' or '-'");
             o.settings.name = v;
         }},
        {"--serial", "TEXT",
         "serial number it reports (default F5-000001): any bytes, control characters and empty included, at most 255;\n"
         "      a string descriptor holds 126, so the updater reads the first 126",
         [](O& o, S v) {
             // Checks only the serial as given. Counting up can make it longer, so EachInstrument
             // checks again.
             if (v.size() > kMaxSerial)
                 throw CUsageError("serial is longer than " + std::to_string(kMaxSerial) + " characters");
             o.settings.serial = v;
             // Remembers that the serial was given, even if it equals the default. EachInstrument
             // starts from its own first number otherwise.
             o.serialGiven = true;
         }},
        {"--no-serial", nullptr, "no serial number: its string index is 0", [](O& o, S) { o.settings.noSerial = true; }},
        {"--interface-class", "N",
         "interface class 1 to 4 of its socket, N-NAME.1 (default 1, Korvel Generic USB Driver; 2 Korvel Generic\n"
         "      Trace USB Driver, 3 Tarsel Vintra, 4 Tarsel Sonda): with --held, another product the updater cannot open",
         [](O& o, S v) {
             // Number accepts from 0 up to its limit, so the lower bound of 1 needs the check that
             // follows.
             o.settings.interfaceClass = static_cast<int>(Number(v, 4, "interface class"));
             if (o.settings.interfaceClass == 0)
                 throw CUsageError("interface class is 1 to 4");
         }},
        {"--product-id", "N", "idProduct of its device descriptor (default 45, the Fennik 5)",
         [](O& o, S v) { o.settings.productId = static_cast<std::uint16_t>(Number(v, 0xFFFF, "product id")); }},
        {"--instruments", "N",
         "N instruments on the bus (default 1, at most 20), each with its own flash and all given settings and faults;\n"
         "      names NAME-1 to NAME-N, serial numbers counted up from --serial (else F5-000123, F5-000124, ...)",
         [](O& o, S v) {
             o.instruments = Number(v, kMaxInstruments, "instruments");
             if (o.instruments == 0)
                 throw CUsageError("instruments must be at least 1");
         }},
        {"--mode", "os|update", "mode it starts in (default os)",
         [](O& o, S v) {
             if (v != "os" && v != "update")
                 throw CUsageError("mode \"" + v + "\" is neither os nor update");
             o.settings.startMode = v == "os" ? Sim::Mode::OperatingSystem : Sim::Mode::UpdateMode;
         }},
        {"--flash-os", "VERSION,BUILD", "operating system in flash at start (default 1.20,900)",
         [](O& o, S v) {
             const Sim::ComponentVersion c = Component(v, "flash OS");
             o.settings.flashOsVersion = c.version;
             o.settings.flashOsBuild = c.build;
         }},
        {"--boot", "VERSION,BUILD", "boot loader version (default 1.05,12)", [](O& o, S v) { o.settings.boot = Component(v, "boot"); }},
        {"--update", "VERSION,BUILD", "update mode version (default 2.10,31)", [](O& o, S v) { o.settings.update = Component(v, "update"); }},
        {"--tp", "VERSION,BUILD", "test program version (default 1.01,7)", [](O& o, S v) { o.settings.tp = Component(v, "tp"); }},
        {"--unreported", "SWTYPE", "answer result 3 (cannot report) for this component: 0 OS, 1 TP, 4 Update, 5 Boot; repeatable",
         [](O& o, S v) { o.settings.unreportedComponents.push_back(static_cast<int>(Number(v, 255, "swType"))); }},
        {"--hardware-revision", "N", "hardware revision (default 3)",
         [](O& o, S v) { o.settings.hardwareRevision = static_cast<std::uint16_t>(Number(v, 0xFFFF, "hardware revision")); }},
        {"--max-message-size", "N", "largest frame it takes, as identification reports it (default 49152)",
         [](O& o, S v) { o.settings.maxMessageSize = Number(v, 0xFFFFFFFF, "max message size"); }},
        {"--it-version", "N|none", "IT protocol version offered in update mode, or none (default 3)",
         [](O& o, S v) { o.settings.itVersion = VersionOrNone(v, "IT version"); }},
        {"--ui-version", "N|none", "UI protocol version offered, or none (default 1)",
         [](O& o, S v) { o.settings.uiVersion = VersionOrNone(v, "UI version"); }},
        {"--ctrl-version", "N", "Ctrl protocol version reported (default 0)",
         [](O& o, S v) { o.settings.ctrlVersion = static_cast<int>(Number(v, 255, "Ctrl version")); }},
        {"--flash-sectors", "N", "flash sectors (default 64)", [](O& o, S v) { o.settings.flashSectors = Number(v, 65536, "flash sectors"); }},
        {"--sector-size", "N", "bytes per flash sector (default 65536)", [](O& o, S v) { o.settings.sectorSize = Number(v, kMaxMemory, "sector size"); }},
        {"--flash-address", "N", "flash start address (default 0)", [](O& o, S v) { o.settings.flashAddress = Number(v, 0xFFFFFFFF, "flash address"); }},
        {"--ram-address", "N", "RAM start address (default 0x80000000)", [](O& o, S v) { o.settings.ramAddress = Number(v, 0xFFFFFFFF, "RAM address"); }},
        {"--ram-size", "N", "RAM bytes (default 4194304)", [](O& o, S v) { o.settings.ramSize = Number(v, kMaxMemory, "RAM size"); }},
        {"--ui-info", "KIND,VARIANT,PARAM", "a display info entry; repeatable, replaces the default 0,2,0",
         [](O& o, S v) {
             const std::vector<std::string> parts = Split(v, ',');
             if (parts.size() != 3)
                 throw CUsageError("UI info \"" + v + "\" is not KIND,VARIANT,PARAM");
             // Only the first --ui-info drops the default entry; later ones add to the list.
             // --no-ui-info empties the list and sets the same flag, so it discards entries given
             // before it, while entries given after it are kept.
             if (!o.uiInfoGiven)
                 o.settings.uiInfo.clear();
             o.uiInfoGiven = true;
             o.settings.uiInfo.push_back({Number(parts[0], 255, "kind"), Number(parts[1], 255, "variant"), Number(parts[2], 255, "param")});
         }},
        {"--no-ui-info", nullptr, "display info with no entries", [](O& o, S) { o.settings.uiInfo.clear(), o.uiInfoGiven = true; }},
        {"--fail-ui-info", nullptr, "display info answers a failure", [](O& o, S) { o.settings.failUiInfo = true; }},
        {"--reboot-delay", "MS", "time off the bus on a reboot (default 1000)",
         [](O& o, S v) { o.settings.rebootDelayMs = static_cast<int>(Number(v, 600000, "reboot delay")); }},
        {"--erase-delay", "MS", "time to erase one sector (default 20)",
         [](O& o, S v) { o.settings.eraseDelayMs = static_cast<int>(Number(v, 600000, "erase delay")); }},
        {"--held", nullptr, "held by another application: every open is refused", [](O& o, S) { o.settings.held = true; }},
        {"--fail-erase-sector", "N", "the erase of sector N fails", [](O& o, S v) { o.settings.failEraseSector = Number(v, 0xFFFFFFFF, "sector"); }},
        {"--refuse-xfr-begin", nullptr, "every transfer begin is refused", [](O& o, S) { o.settings.refuseXfrBegin = true; }},
        {"--fail-data-block", "N", "data block N of each transfer fails (from 0)",
         [](O& o, S v) { o.settings.failDataBlock = Number(v, 0xFFFFFFFF, "block"); }},
        {"--wrong-end-checksum", nullptr, "every transfer end answers a checksum failure", [](O& o, S) { o.settings.wrongEndChecksum = true; }},
        {"--drop-reply-to", "MSG", "that message gets no reply", [](O& o, S v) { o.settings.dropReplyTo = Message(v, "--drop-reply-to"); }},
        {"--corrupt-crc-of", "MSG", "the reply to that message has a wrong CRC",
         [](O& o, S v) { o.settings.corruptCrcOf = Message(v, "--corrupt-crc-of"); }},
        {"--unplug-on", "MSG", "unplugs for good when that message arrives", [](O& o, S v) { o.settings.unplugOn = Message(v, "--unplug-on"); }},
        {"--bulk-in-error-on", "MSG", "a bulk read error (EIO) instead of the reply to that message",
         [](O& o, S v) { o.settings.bulkInErrorOn = Message(v, "--bulk-in-error-on"); }},
        {"--interrupt-error-on", "MSG", "an interrupt read error (EIO) as that message arrives; the reply still comes",
         [](O& o, S v) { o.settings.interruptErrorOn = Message(v, "--interrupt-error-on"); }},
        {"--refuse-writes-after", "MSG", "after answering that message, every later write of the updater fails; stays plugged",
         [](O& o, S v) { o.settings.refuseWritesAfter = Message(v, "--refuse-writes-after"); }},
        {"--repeat-reply-to", "MSG", "the reply to that message goes out twice",
         [](O& o, S v) { o.settings.repeatReplyTo = Message(v, "--repeat-reply-to"); }},
        {"--hang-up-on", "MSG", "the connection ends as that message arrives; the socket stays, as after a crash",
         [](O& o, S v) { o.settings.hangUpOn = Message(v, "--hang-up-on"); }},
        {"--control-delay", "MS", "every control request is answered MS late (the updater gives up after 1000)",
         [](O& o, S v) { o.settings.controlDelayMs = static_cast<int>(Number(v, 600000, "control delay")); }},
        {"--stall-control", nullptr, "no control request is ever answered (the updater times out)",
         [](O& o, S) { o.settings.stallControl = true; }},
        {"--leave-on", "REQUEST", "leaves the bus as the answer to that control request goes out, once (see --leave-as, --leave-in)",
         [](O& o, S v) { o.leave.at = Control(v), o.leaveOn = true; }},
        {"--leave-as", "die|pull|pull:MS",
         "how it leaves (default die): its process dies (the socket stays until the program ends: connect refused),\n"
         "      or its cable is pulled (the socket goes), for good or plugged in again MS later",
         [](O& o, S v) {
             // Noted by --leave-as and --leave-in alike, so that ParseOptions can refuse them when
             // --leave-on is not given.
             o.leaveDetail = true;
             if (v == "die" || v == "pull") {
                 o.leave.way = v == "die" ? Sim::LeaveWay::Die : Sim::LeaveWay::Pull;
                 // Clears the time of an earlier "pull:MS", so the last --leave-as alone decides.
                 o.leave.backAfterMs.reset();
             } else if (v.starts_with("pull:")) {
                 o.leave.way = Sim::LeaveWay::Pull;
                 // 5 is the length of "pull:". "pull:" with nothing after it is refused by Number,
                 // and "pull:0" sets a time of 0, which is not the same as no time.
                 o.leave.backAfterMs = static_cast<int>(Number(v.substr(5), 600000, "--leave-as pull time"));
             } else {
                 throw CUsageError("--leave-as \"" + v + "\" is not die, pull or pull:MS");
             }
         }},
        {"--leave-in", "os|update", "the mode it leaves in (default os): before an update, or after the restart into update mode",
         [](O& o, S v) {
             if (v != "os" && v != "update")
                 throw CUsageError("--leave-in \"" + v + "\" is neither os nor update");
             o.leaveDetail = true;
             o.leave.mode = v == "os" ? Sim::Mode::OperatingSystem : Sim::Mode::UpdateMode;
         }},
        {"--stay-in-os", nullptr, "a reboot into update mode comes back in the operating system",
         [](O& o, S) { o.settings.stayInOsOnUpdateReboot = true; }},
        {"--os-after-update", "VERSION,BUILD", "after a reboot into the operating system, report this instead of the flash's",
         [](O& o, S v) { o.settings.osAfterUpdate = Component(v, "OS after update"); }},
        {"--flash-out", "FILE", "write the flash to FILE at exit; with several instruments each to FILE.SERIAL",
         [](O& o, S v) { o.flashOut = v; }},
        {"--quiet", nullptr, "the display line alone: no line per message, none at start or end", [](O& o, S) { o.quiet = true; }},
        {"--help", nullptr, "this text", [](O& o, S) { o.help = true; }},
    };
    return table;
}

// The serial number after `serial`: its trailing digits counted up by one,
// growing by a digit past all nines ("F5-000199" -> "F5-000200").
std::string NextSerial(std::string serial)
{
    // Works from the end: trailing nines become zeros, then the digit before them goes up by one.
    // In "F5-000199" the last two characters turn to 0 and the 1 before them to 2.
    std::size_t at = serial.size();
    while (at > 0 && serial[at - 1] == '9')
        serial[--at] = '0';
    // The character at hand is not a 9, so if it is a digit, adding one keeps it a digit.
    // Otherwise the digits were all nines and a 1 goes in front of the zeros: "F5-999" becomes
    // "F5-1000". A text without trailing digits would gain a 1 at its end; EachInstrument refuses
    // such a serial beforehand.
    if (at > 0 && std::isdigit(static_cast<unsigned char>(serial[at - 1])))
        ++serial[at - 1];
    else
        serial.insert(at, 1, '1');
    return serial;
}

// Called once all options are in, because the size of the flash comes from two of them and its end
// from three.
void CheckMemory(const InstrumentSettings& s)
{
    if (s.flashSectors == 0 || s.sectorSize == 0)
        throw CUsageError("the flash needs at least one sector of at least one byte");
    // Widened before multiplying: 65536 sectors of 65536 bytes are 2^32, which would wrap to 0 in
    // 32 bits and pass the limit below.
    const std::uint64_t flash = std::uint64_t(s.flashSectors) * s.sectorSize;
    if (flash > kMaxMemory)
        throw CUsageError("the flash may hold at most " + std::to_string(kMaxMemory) + " bytes");
    // The end is the address just past the last byte, so it may equal 2^32. A flash of 4194304
    // bytes at 0xFFC00000 fits exactly; one byte higher does not.
    if (s.flashAddress + flash > 0x100000000ull)
        throw CUsageError("the flash must end within the 32-bit address space");
    // The size is widened so that the sum cannot wrap. The default RAM ends at 0x80400000.
    if (s.ramSize == 0 || s.ramAddress + std::uint64_t(s.ramSize) > 0x100000000ull)
        throw CUsageError("the RAM must hold at least one byte and end within the 32-bit address space");
}

}  // namespace

// The delays the program starts with, whatever InstrumentSettings sets itself. The help texts of
// --reboot-delay and --erase-delay state the same 1000 and 20.
InstrumentSettings ProgramDefaults()
{
    InstrumentSettings settings;
    settings.rebootDelayMs = 1000;
    settings.eraseDelayMs = 20;
    return settings;
}

// Throws CUsageError at the first thing wrong, so a caller gets either complete, checked options
// or none.
Options ParseOptions(const std::vector<std::string>& args)
{
    Options options;
    options.settings = ProgramDefaults();
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::optional<std::string> value;
        // Takes "--name=x" as well as "--name x". Only the first '=' splits, so "--serial=a=b"
        // gives "a=b". "--serial=" gives an empty value, which is not the same as a missing one.
        if (const std::size_t eq = name.find('='); name.starts_with("--") && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Option* option = nullptr;
        // Names must match in full; shortened options are unknown.
        for (const Option& o : Table())
            if (name == o.name)
                option = &o;
        if (!option)
            throw CUsageError("unknown option " + args[i]);
        if (option->value && !value) {
            if (i + 1 >= args.size())
                throw CUsageError(name + " needs a value: " + option->value);
            // The next argument is taken as it stands, even if it looks like an option: "--serial
            // --quiet" makes "--quiet" the serial. Moving the index on keeps it from being parsed
            // again.
            value = args[++i];
        } else if (!option->value && value) {
            throw CUsageError(name + " takes no value");
        }
        option->apply(options, value.value_or(""));
    }
    // The leave options gather in a place of their own and are copied only now, so they may come
    // in any order.
    if (options.leaveOn)
        options.settings.leaveOn = options.leave;
    else if (options.leaveDetail)
        throw CUsageError("--leave-as and --leave-in need --leave-on");
    CheckMemory(options.settings);
    // Called for its checks alone; the list is dropped. A serial that cannot be numbered is thus
    // reported as a wrong option, before Run touches the bus folder.
    EachInstrument(options);
    return options;
}

// Copies the common settings once per instrument, then gives each copy its own serial and name. A
// single instrument keeps both exactly as set, without a number after its name.
std::vector<InstrumentSettings> EachInstrument(const Options& options)
{
    static const std::string kFirstBenchSerial = "F5-000123";
    std::vector<InstrumentSettings> each(options.instruments, options.settings);
    if (options.instruments == 1)
        return each;
    // A bench of its own numbers, unless the serial was given.
    const std::string first = options.serialGiven ? options.settings.serial : kFirstBenchSerial;
    // The test for empty comes first because back() must not be called on an empty string.
    if (first.empty() || !std::isdigit(static_cast<unsigned char>(first.back())))
        throw CUsageError("serial \"" + first + "\" must end in digits to number " +
                          std::to_string(options.instruments) + " instruments");
    // The serial names a file of its own with --flash-out.
    if (options.flashOut && first.find('/') != std::string::npos)
        throw CUsageError("serial \"" + first + "\" must have no '/' to name its --flash-out file");
    std::string serial = first;
    for (std::size_t i = 0; i < each.size(); ++i) {
        // Checked at each step since the number can grow by a digit: a serial of kMaxSerial nines
        // is accepted for the first instrument, but its successor is one character too long.
        if (serial.size() > kMaxSerial)
            throw CUsageError("serial \"" + serial + "\" is longer than " + std::to_string(kMaxSerial) + " characters");
        each[i].serial = serial;
        // Names count from 1 and the index from 0, so the default name gives "fennik-1" first.
        each[i].name = options.settings.name + "-" + std::to_string(i + 1);
        serial = NextSerial(serial);
    }
    return each;
}

// With several instruments the serial keeps their files apart: "flash.bin" becomes
// "flash.bin.F5-000123", "flash.bin.F5-000124" and so on. Run calls this only when --flash-out was
// given.
std::string FlashOutFile(const Options& options, const InstrumentSettings& instrument)
{
    const std::string file = options.flashOut.value_or("");
    return options.instruments == 1 ? file : file + "." + instrument.serial;
}

// Options and message names come from their tables, so a new entry appears here by itself. The
// prose around them, the protocol names included, is fixed text and has to be kept in step by
// hand.
std::string UsageText()
{
    std::ostringstream text;
    text << "usage: fennik5-sim [OPTION...]\n"
            "A virtual Fennik 5 on the virtual USB bus, for the updater to find and update.\n"
            "It prints one line per message received and sent, and a line with its display.\n"
            "With several instruments each line begins with the instrument's serial number.\n"
            "Ctrl-C or SIGTERM unplugs it and ends the program.\n\n";
    for (const Option& o : Table()) {
        // A switch shows its name alone, other options also their placeholder, as in "  --bus
        // DIR". Help texts of more than one line carry their own six blanks to line up with the
        // first.
        std::string head = std::string("  ") + o.name + (o.value ? std::string(" ") + o.value : "");
        text << head << "\n      " << o.help << "\n";
    }
    text << "\nNumbers are decimal or hexadecimal with 0x. A version is 1.20 or hundredths (120).\n"
            "MSG names a message the updater sends and its occurrence over the instrument's\n"
            "life, from 1: PROTOCOL:MESSAGE[:OCCURRENCE], e.g. it:CReqErase:3, ctrl:CQryVersion,\n"
            "or numbers, 2:8:3. Protocols: ctrl, it, ui. Messages: ";
    bool first = true;
    for (const auto& [name, ref] : MessageNames()) {
        text << (first ? "" : ", ") << name;
        first = false;
    }
    text << ".\nREQUEST names a control request of identification: descriptor (the device\n"
            "descriptor), string:N (string descriptor N; the updater asks each twice, its\n"
            "length first, and the first counts), vendor:N (vendor request N; vendor:6, the\n"
            "unit name, is the updater's last). Control delays, stalls and leaving apply to\n"
            "control requests (ControlTransfer); the driver's own codes answer at once.\n"
            "Exit status: 0 after Ctrl-C or SIGTERM, 1 the bus folder is refused or a\n"
            "file cannot be written, 2 a wrong option.\n";
    return text.str();
}

}  // namespace SimProgram
