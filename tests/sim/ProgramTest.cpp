// fennik5-sim as people run it: its options, the bus folders it refuses,
// and the way it ends.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>

#include "orbo/usb/driver/UsbRequests.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "support/TempFolder.h"
#include "support/WaitFor.h"
#include "tests/tools/RunProgram.h"
#include "tools/container/FileIo.h"
#include "update/BinFile.h"
#include "update/CabFile.h"

// POSIX leaves this declaration to the program. Spawn passes it on, so the child gets the test's
// own environment.
extern char** environ;

namespace {

using namespace std::chrono_literals;
using FennikTest::ProgramResult;
namespace Driver = Orbo::USB::Driver;

// The serial number a device on the bus reports (its third string), read as
// identification reads it; empty when it does not answer.
std::string SerialOf(Driver::CVirtualBusDriver& driver, const std::string& path)
{
    namespace Request = Orbo::USB::Request;
    Driver::Handle handle = Driver::InvalidHandle;
    if (driver.Open(path, Driver::Access::Query, handle) != 0)
        return "";
    std::uint8_t index = 0;
    std::uint8_t descriptor[255] = {};
    std::size_t returned = 0;
    std::string serial;
    // Two steps are needed: the device first tells which index its serial string has, then the
    // descriptor is fetched by that index. If either step fails the serial stays empty.
    if (driver.Ioctl(handle, Driver::ControlCode::GetThirdStringIndex, nullptr, 0, &index, 1, returned) == 0 &&
        returned == 1) {
        // The descriptor type goes in the high byte and the index in the low one. Index 4 gives
        // 0x0304, which the setup packet carries low byte first as 04 03.
        const std::uint16_t value = Request::DescriptorValue(Request::kDescriptorString, index);
        const std::uint8_t setup[8] = {Request::kStandardInDevice, Request::kGetDescriptor,
                                       static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                                       static_cast<std::uint8_t>(Request::kLanguageEnglishUs),
                                       static_cast<std::uint8_t>(Request::kLanguageEnglishUs >> 8),
                                       sizeof descriptor, 0};
        // The text starts after the length and type bytes, and both the returned count and the
        // descriptor's own length bound the loop. For "AB" both are 6: offsets 2 and 4 are read,
        // and 6 ends it.
        if (driver.Ioctl(handle, Driver::ControlCode::ControlTransfer, setup, sizeof setup, descriptor,
                         sizeof descriptor, returned) == 0)
            for (std::size_t i = 2; i + 1 < returned && i + 1 < descriptor[0]; i += 2)
                serial += static_cast<char>(descriptor[i]);  // UTF-16LE, ASCII here
    }
    driver.Close(handle);
    return serial;
}

// Gives each test a temporary folder of its own and two ways to run the program. Run is for calls
// that end by themselves; Spawn is for a program that keeps serving, and must be paired with
// Terminate or the child outlives the test.
class SimProgram : public testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) const
    {
        return FennikTest::RunProgram(FENNIK_SIM_PROGRAM, args, m_folder.Path());
    }
    std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }

    // Starts the program in the background, its output to the file `out`.
    static pid_t Spawn(const std::vector<std::string>& args, const std::string& out)
    {
        // The strings are copied because argv needs writable pointers. The vector is complete
        // before the first pointer is taken, since growing it could move the strings, and it lives
        // until the spawn has returned.
        std::vector<std::string> all = {FENNIK_SIM_PROGRAM};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& a : all)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Only the child's descriptor 1 is redirected, and the file is emptied first. Its error
        // output still goes where the test's own goes.
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        pid_t pid = 0;
        const int spawned = posix_spawn(&pid, FENNIK_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        EXPECT_EQ(spawned, 0) << "cannot start " << FENNIK_SIM_PROGRAM;
        // Callers must check for a positive pid before they call Terminate: kill with -1 would
        // signal every process the user may signal.
        return spawned == 0 ? pid : -1;
    }
    // Sends SIGTERM; its exit status, -1 when it did not exit by itself.
    static int Terminate(pid_t pid)
    {
        kill(pid, SIGTERM);
        int status = 0;
        // The wait has no time limit and starts again when a signal interrupts it. Once it returns
        // the child has ended, so its output file is complete and can be read with Lines.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // A program that SIGTERM kills outright has not exited in this sense and gives -1, so a
        // result of 0 shows that it handled the signal.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    static std::vector<std::string> Lines(const std::string& file)
    {
        // A file that cannot be opened gives no lines, which the callers' checks for an empty list
        // then report.
        std::ifstream in(file);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);)
            lines.push_back(line);
        return lines;
    }

    FennikTest::TempFolder m_folder{"fennik-simprog"};
};

TEST_F(SimProgram, HelpListsAnOptionForEverySettingAndFault)
{
    const ProgramResult r = Run({"--help"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // One per field of the settings record, then the program's own.
    const char* options[] = {
        "--name", "--serial", "--mode", "--hardware-revision", "--max-message-size", "--flash-os", "--boot", "--update",
        "--tp", "--unreported", "--it-version", "--ui-version", "--ctrl-version", "--flash-sectors",
        "--sector-size", "--flash-address", "--ram-address", "--ram-size", "--ui-info", "--fail-ui-info",
        "--reboot-delay", "--erase-delay", "--held", "--fail-erase-sector", "--refuse-xfr-begin",
        "--fail-data-block", "--wrong-end-checksum", "--drop-reply-to", "--corrupt-crc-of", "--unplug-on",
        "--bulk-in-error-on", "--interrupt-error-on", "--refuse-writes-after", "--repeat-reply-to", "--hang-up-on",
        "--stay-in-os", "--os-after-update", "--no-serial", "--interface-class", "--product-id", "--control-delay",
        "--stall-control", "--leave-on", "--leave-as", "--leave-in",
        "--bus", "--instruments", "--flash-out", "--quiet", "--help"};
    for (const char* option : options) {
        // The line break and indent in front, and the space or line break behind, make sure the
        // option heads its own entry. A mention in another option's text, or a longer option with
        // the same beginning, does not count.
        const std::string head = std::string("\n  ") + option;
        EXPECT_TRUE(r.out.find(head + " ") != std::string::npos || r.out.find(head + "\n") != std::string::npos)
            << option;
    }
}

TEST_F(SimProgram, AWrongOptionIsAClearMessageAndExitCode2)
{
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    // Several cases sit right at a limit. 65536 sectors of 65536 bytes make 2^32, one more than 32
    // bits can hold, and 256 characters are one too many for a serial. Zero instruments passes the
    // number check and is refused by a later one with its own message, while 21 already fails the
    // first. A serial with a slash is refused together with --flash-out, where it becomes part of
    // a file name.
    const Case cases[] = {
        {{"--frobnicate"}, "unknown option --frobnicate"},
        {{"--name"}, "--name needs a value"},
        {{"--name", "a/b"}, "name \"a/b\" must be"},
        {{"--mode", "boot"}, "mode \"boot\" is neither os nor update"},
        {{"--flash-sectors", "12x"}, "flash sectors \"12x\" is not a number"},
        {{"--flash-os", "1.2,900"}, "is not a version like 1.20"},
        {{"--sector-size", "0"}, "at least one sector"},
        {{"--flash-sectors", "65536", "--sector-size", "65536"}, "at most"},
        {{"--unplug-on", "it"}, "is not PROTOCOL:MESSAGE[:OCCURRENCE]"},
        {{"--drop-reply-to", "ctrl:CQryVersion:0"}, "occurrence counts from 1"},
        {{"--held=yes"}, "--held takes no value"},
        {{"--instruments", "0"}, "instruments must be at least 1"},
        {{"--instruments", "21"}, "instruments \"21\" is not a number from 0 to 20"},
        {{"--instruments", "2", "--serial", "F5-A"}, "serial \"F5-A\" must end in digits"},
        {{"--instruments", "2", "--serial", "a/1", "--flash-out", "f"}, "must have no '/'"},
        {{"--instruments", "2", "--serial", ""}, "must end in digits"},
        {{"--serial", std::string(256, 'A')}, "serial is longer than 255 characters"},
        {{"--interface-class", "0"}, "interface class is 1 to 4"},
        {{"--interface-class", "5"}, "interface class \"5\" is not a number from 0 to 4"},
        {{"--leave-on", "vendor"}, "is not descriptor, string:N or vendor:N"},
        {{"--leave-on", "vendor:6", "--leave-as", "pull:x"}, "--leave-as pull time \"x\" is not a number"},
        {{"--leave-on", "descriptor", "--leave-in", "boot"}, "--leave-in \"boot\" is neither os nor update"},
        {{"--leave-as", "die"}, "--leave-as and --leave-in need --leave-on"},
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        // Only a telling part of the message is compared, so the wording around it may change.
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

TEST_F(SimProgram, ARefusedBusFolderIsAClearErrorAndExitCode1)
{
    const std::string open = Path("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    // The mode given to mkdir is reduced by the umask: under 077 the folder would end up 0700,
    // like the folders other tests use successfully. chmod sets the bits regardless.
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    const std::string real = Path("real");
    // The link's target has the mode an accepted folder has, which leaves the link itself as the
    // only reason for refusal.
    ASSERT_EQ(mkdir(real.c_str(), 0700), 0);
    ASSERT_EQ(symlink(real.c_str(), Path("link").c_str()), 0);
    struct Case {
        std::string folder, text;
    };
    for (const Case& c : {Case{Path("link"), "symbolic link"}, Case{open, "group or others"}}) {
        const ProgramResult r = Run({"--bus", c.folder});
        EXPECT_EQ(r.exitCode, 1) << c.folder;
        EXPECT_NE(r.err.find("is refused: " ), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
        // For the link this looks through to the real folder, so a socket made there would be
        // found too.
        EXPECT_TRUE(std::filesystem::is_empty(c.folder)) << "nothing was plugged";
    }
}

// Quiet, the program prints the display line alone (one line per change
// when the output is no terminal), at the start and at the end too.
TEST_F(SimProgram, SigtermUnplugsWritesTheFlashAndExits0)
{
    const std::string bus = Path("bus");
    ASSERT_EQ(mkdir(bus.c_str(), 0700), 0);
    const std::string flash = Path("flash.bin");
    const std::string out = Path("out.txt");
    const pid_t pid = Spawn({"--bus", bus, "--quiet", "--flash-out", flash}, out);
    ASSERT_GT(pid, 0);

    const std::string socket = bus + "/1-fennik.1";
    // Waiting for the socket makes sure the signal meets a program that is already plugged in. A
    // failed expectation does not leave the test, so the child is still ended below.
    EXPECT_TRUE(FennikTest::WaitFor([&] { return std::filesystem::exists(socket); }, 10s)) << "it never plugged in";
    EXPECT_EQ(Terminate(pid), 0);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "unplugged before it ended";

    const std::vector<std::string> lines = Lines(out);
    for (const std::string& line : lines)
        EXPECT_EQ(line.rfind("display: [", 0), 0u) << line;
    EXPECT_FALSE(lines.empty()) << "the display line was never shown";

    const std::vector<std::uint8_t> bytes = ContainerTool::ReadFileBytes(flash);
    // The whole flash is written, 64 sectors of 65536 bytes or 4194304 in all, not just the part
    // that images occupy.
    ASSERT_EQ(bytes.size(), 64u * 65536);
    const CCabFile cab(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // This has to stop the test on failure, because the offset and length of image 0 are used to
    // form a pointer next.
    ASSERT_TRUE(cab.IsValid() && cab.HasImage(0));
    const CBinFile image(bytes.data() + cab.GetImageOffset(0), cab.GetImageLength(0));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetVersion(), 120);
    EXPECT_EQ(image.GetBuild(), 900);
}

// A bench of several: each instrument its own device on the one bus, with
// the serial numbers counted up from the first, its own display line and
// its own flash file.
TEST_F(SimProgram, InstrumentsServesEachAsADeviceOfItsOwn)
{
    const std::string bus = Path("bus");
    ASSERT_EQ(mkdir(bus.c_str(), 0700), 0);
    const std::string out = Path("out.txt");
    const std::string flash = Path("flash.bin");
    const pid_t pid =
        Spawn({"--bus", bus, "--quiet", "--instruments", "3", "--serial", "F5-000123", "--flash-out", flash}, out);
    ASSERT_GT(pid, 0);

    const std::vector<std::string> serials = {"F5-000123", "F5-000124", "F5-000125"};
    Driver::CVirtualBusDriver driver(bus);
    std::vector<std::string> paths;
    // Instruments may show up one by one, so each poll starts from an empty list and only one that
    // finds all three ends the wait.
    const bool plugged = FennikTest::WaitFor(
        [&] {
            paths.clear();
            return driver.Enumerate(Driver::InterfaceClass::Generic, paths) == 0 && paths.size() == serials.size();
        },
        10s);
    EXPECT_TRUE(plugged) << paths.size() << " devices on the bus";
    std::vector<std::string> reported;
    for (const std::string& path : paths)  // sorted by name: NAME-1, NAME-2, ...
        reported.push_back(SerialOf(driver, path));
    // Compared in order: the first path must belong to the first serial. A device that does not
    // answer gives an empty string and fails here.
    EXPECT_EQ(reported, serials);

    EXPECT_EQ(Terminate(pid), 0);
    paths.clear();
    EXPECT_EQ(driver.Enumerate(Driver::InterfaceClass::Generic, paths), 0);
    EXPECT_TRUE(paths.empty()) << "all unplugged before it ended";

    // One display line per change of any instrument, saying whose.
    std::set<std::string> shown;
    for (const std::string& line : Lines(out)) {
        EXPECT_EQ(line.rfind("display: F5-00012", 0), 0u) << line;
        // "display: " is 9 characters long and so is each serial, so "display: F5-000124" yields
        // "F5-000124".
        shown.insert(line.substr(9, 9));
    }
    // Equal sets mean that each instrument showed at least one line and that no other serial
    // appeared.
    EXPECT_EQ(shown, std::set<std::string>(serials.begin(), serials.end()));
    for (const std::string& serial : serials) {
        const std::string file = flash + "." + serial;
        // file_size throws for a missing file; taking 0 instead turns that into an ordinary
        // failure that names the file.
        EXPECT_EQ(std::filesystem::exists(file) ? std::filesystem::file_size(file) : 0, 64u * 65536) << file;
    }
}

// The identification settings from the command line reach the bus: a
// serial of any bytes cut to what a string descriptor holds, another
// product's class and id, and a death at the last identification answer
// that leaves the socket behind.
TEST_F(SimProgram, IdentificationOptionsReachTheBus)
{
    const std::string bus = Path("bus");
    ASSERT_EQ(mkdir(bus.c_str(), 0700), 0);
    // A terminal would take these bytes as a command to set its title. They stand at the front so
    // that they survive the cut and would be among the first things on a display line.
    std::string serial = "\x1b]0;title\x07";
    while (serial.size() < 197)
        serial += static_cast<char>('a' + serial.size() % 26);
    // Brings the serial to 200 characters, within the option's limit of 255 but more than a
    // descriptor can carry. It must end in digits because two instruments count up from it.
    serial += "001";
    // Two, so that each display line begins with its serial number.
    const pid_t pid = Spawn({"--bus", bus, "--quiet", "--instruments", "2", "--serial", serial, "--interface-class",
                             "3", "--product-id", "46", "--leave-on", "vendor:6", "--leave-as", "die"},
                            Path("out.txt"));
    ASSERT_GT(pid, 0);

    // The 3 in front is the interface class given above, -1 the first of the two instruments and
    // .1 its first plug.
    const std::string socket = bus + "/3-fennik-1.1";
    EXPECT_TRUE(FennikTest::WaitFor([&] { return std::filesystem::exists(socket); }, 10s)) << "it never plugged in";
    Driver::CVirtualBusDriver driver(bus);
    // A descriptor's length is a single byte. Two header bytes and 126 characters of two bytes
    // make 254, and one more character would not fit.
    EXPECT_EQ(SerialOf(driver, socket), serial.substr(0, 126));

    // Every call opens the device anew and hands back the error of the open as well as that of the
    // transfer. The wait for the dead socket below depends on this.
    auto ask = [&](std::uint8_t type, std::uint8_t request, std::uint8_t valueHigh, std::vector<std::uint8_t>& answer) {
        Driver::Handle handle = Driver::InvalidHandle;
        if (const int error = driver.Open(socket, Driver::Access::Query, handle))
            return error;
        const std::uint8_t setup[8] = {type, request, 0, valueHigh, 0, 0, 64, 0};
        answer.assign(64, 0);
        std::size_t returned = 0;
        const int error = driver.Ioctl(handle, Driver::ControlCode::ControlTransfer, setup, sizeof setup,
                                       answer.data(), answer.size(), returned);
        driver.Close(handle);
        answer.resize(returned);
        return error;
    };
    std::vector<std::uint8_t> answer;
    ASSERT_EQ(ask(0x80, 6, 1, answer), 0);
    ASSERT_EQ(answer.size(), 18u);
    // idProduct is stored low byte first at offsets 10 and 11 of the 18-byte device descriptor, so
    // 46 arrives as 2E 00.
    EXPECT_EQ(answer[10] | answer[11] << 8, 46) << "idProduct";
    EXPECT_EQ(ask(0xC1, 6, 0, answer), 0) << "the unit name goes out";
    EXPECT_EQ(std::string(answer.begin(), answer.end()), "Fennik 5 Main Unit");
    // The answer can reach the host before the instrument is gone, hence the wait. A socket file
    // without a listener refuses the connection; a removed file would give ENOENT instead.
    EXPECT_TRUE(FennikTest::WaitFor([&] { return ask(0x80, 6, 1, answer) == ECONNREFUSED; }, 10s))
        << "its process died, its socket refuses";
    EXPECT_TRUE(std::filesystem::exists(socket));

    // Only the simulated device died. The program itself is still running, exits with 0 and
    // removes the socket left behind.
    EXPECT_EQ(Terminate(pid), 0);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "a program that ends in good order leaves no dead socket";
    const std::vector<std::string> lines = Lines(Path("out.txt"));
    EXPECT_FALSE(lines.empty());
    for (const std::string& line : lines)
        EXPECT_EQ(line.find_first_of("\x1b\x07"), std::string::npos) << "no control character reaches its terminal";
}

}  // namespace
