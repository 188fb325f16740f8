/*
 * Reads the recorded driver version, writes an installer to a new private folder and runs a script
 * through pkexec. WritePrivateFile returns a path only once the bytes are written, synced and
 * found equal on reading back; RunInstallerElevated takes such a path, starts the script and
 * blocks until it ends. No state is kept between calls, so pkexec is looked up anew each time.
 */
#include "orbo/platform/DriverSetup.h"

#include "orbo/platform/UniqueFd.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

extern char** environ;

namespace Orbo::Platform {
namespace {

constexpr std::size_t kMaxVersionLine = 1023;

std::string ErrorText(const char* what, int error)
{
    return std::string(what) + ": " + std::strerror(error);
}

std::string TempFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset; otherwise the folder would be made directly
    // under the root.
    return tmp && *tmp ? tmp : "/tmp";
}

bool WriteAll(int fd, std::span<const std::uint8_t> bytes)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        // A short write moves the start forward: if 60 of 100 bytes go out, the next round offers
        // the remaining 40.
        done += static_cast<std::size_t>(n);
    }
    return true;
}

bool HoldsExactly(const std::string& path, std::span<const std::uint8_t> bytes)
{
    std::ifstream in(path, std::ios::binary);
    // One byte more than expected, so that a longer file shows: for 10 bytes, a 12-byte file reads
    // as 11 and fails the size check.
    std::vector<char> read(bytes.size() + 1);
    in.read(read.data(), static_cast<std::streamsize>(read.size()));
    return static_cast<std::size_t>(in.gcount()) == bytes.size() &&
           std::memcmp(read.data(), bytes.data(), bytes.size()) == 0;
}

constexpr const char* kNoPkexec = "pkexec was not found";

// pkexec where the system keeps it; PATH is the user's to change, so it is
// not searched.
const char* FindPkexec()
{
    for (const char* candidate : {"/usr/bin/pkexec", "/bin/pkexec"})
        if (access(candidate, X_OK) == 0)
            return candidate;
    return nullptr;
}

}  // namespace

std::string ReadDriverVersionFile(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    std::string line(kMaxVersionLine, '\0');
    // The count includes the terminator, so up to 1023 characters fit. A longer line sets failbit
    // but leaves its first 1023 bytes in the buffer, which are kept.
    in.getline(line.data(), static_cast<std::streamsize>(line.size() + 1));
    line.resize(static_cast<std::size_t>(std::strlen(line.c_str())));
    return line;
}

std::string ReadInstalledDriverVersion()
{
    return ReadDriverVersionFile(kDriverVersionFile);
}

std::optional<std::string> WritePrivateFile(std::string_view name,
                                            std::span<const std::uint8_t> bytes,
                                            std::string* error)
{
    std::string folder = TempFolder() + "/korvel-usb-driver-XXXXXX";
    // mkdtemp replaces the X's in place, so folder holds the real name afterwards.
    if (!mkdtemp(folder.data())) {
        *error = ErrorText("Cannot make a private folder", errno);
        return std::nullopt;
    }
    const std::string path = folder + "/" + std::string(name);
    {
        const CUniqueFd fd(
            open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0700));
        if (!fd.IsValid()) {
            *error = ErrorText("Cannot create the installer", errno);
            return std::nullopt;
        }
        if (!WriteAll(fd.Get(), bytes) || fsync(fd.Get()) != 0) {
            *error = ErrorText("Cannot write the installer", errno);
            return std::nullopt;
        }
    }  // closed before it is read back
    if (!HoldsExactly(path, bytes)) {
        *error = "The installer written does not match the one carried";
        return std::nullopt;
    }
    return path;
}

std::string ElevationMissing()
{
    return FindPkexec() ? std::string() : std::string(kNoPkexec);
}

ElevatedRun RunInstallerElevated(const std::string& path)
{
    ElevatedRun run;
    const char* pkexec = FindPkexec();
    if (!pkexec) {
        run.error = kNoPkexec;
        return run;
    }
    std::string program = pkexec, shell = "/bin/sh", script = path;
    char* argv[] = {program.data(), shell.data(), script.data(), nullptr};
    pid_t pid = 0;
    // posix_spawn returns the error number instead of setting errno, so that value goes into the
    // message.
    if (const int error = posix_spawn(&pid, pkexec, nullptr, nullptr, argv, environ)) {
        run.error = ErrorText("Cannot start pkexec", error);
        return run;
    }
    run.started = true;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // An installer ended by a signal has no exit code and gives -1; started, already true, tells
    // this from a failed start.
    run.exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace Orbo::Platform
