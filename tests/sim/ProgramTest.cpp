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
#include <thread>

#include "support/TempFolder.h"
#include "tests/tools/RunProgram.h"
#include "tools/container/FileIo.h"
#include "update/BinFile.h"
#include "update/CabFile.h"

extern char** environ;

namespace {

using namespace std::chrono_literals;
using FennikTest::ProgramResult;

class SimProgram : public testing::Test {
protected:
    ProgramResult Run(const std::vector<std::string>& args) const
    {
        return FennikTest::RunProgram(FENNIK_SIM_PROGRAM, args, m_folder.Path());
    }
    std::string Path(const std::string& name) const { return m_folder.Path() + "/" + name; }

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
        "--bulk-in-error-on", "--interrupt-error-on", "--stay-in-os", "--os-after-update",
        "--bus", "--flash-out", "--quiet", "--help"};
    for (const char* option : options) {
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
    };
    for (const Case& c : cases) {
        const ProgramResult r = Run(c.args);
        EXPECT_EQ(r.exitCode, 2) << c.args[0];
        EXPECT_NE(r.err.find(c.text), std::string::npos) << r.err;
    }
}

TEST_F(SimProgram, ARefusedBusFolderIsAClearErrorAndExitCode1)
{
    const std::string open = Path("open");
    ASSERT_EQ(mkdir(open.c_str(), 0755), 0);
    ASSERT_EQ(chmod(open.c_str(), 0755), 0);
    const std::string real = Path("real");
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
    const std::vector<std::string> args = {FENNIK_SIM_PROGRAM, "--bus", bus, "--quiet", "--flash-out", flash};
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    const std::string out = Path("out.txt");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    const int spawned = posix_spawn(&pid, FENNIK_SIM_PROGRAM, &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ASSERT_EQ(spawned, 0);

    const std::string socket = bus + "/1-fennik.1";
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!std::filesystem::exists(socket) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(5ms);
    EXPECT_TRUE(std::filesystem::exists(socket)) << "it never plugged in";
    kill(pid, SIGTERM);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_FALSE(std::filesystem::exists(socket)) << "unplugged before it ended";

    std::ifstream printed(out);
    int lines = 0;
    for (std::string line; std::getline(printed, line); ++lines)
        EXPECT_EQ(line.rfind("display: ", 0), 0u) << line;
    EXPECT_GT(lines, 0) << "the display line was never shown";

    const std::vector<std::uint8_t> bytes = ContainerTool::ReadFileBytes(flash);
    ASSERT_EQ(bytes.size(), 64u * 65536);
    const CCabFile cab(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    ASSERT_TRUE(cab.IsValid() && cab.HasImage(0));
    const CBinFile image(bytes.data() + cab.GetImageOffset(0), cab.GetImageLength(0));
    EXPECT_TRUE(image.IsValid());
    EXPECT_EQ(image.GetVersion(), 120);
    EXPECT_EQ(image.GetBuild(), 900);
}

}  // namespace
