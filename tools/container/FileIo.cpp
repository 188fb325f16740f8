/*
 * Moves whole files between disk and memory and reports failures as CToolError with the path and a
 * reason. Reading turns away folders and sizes beyond 32 bits before it allocates. Writing fills a
 * sibling file and renames it over the target only once it has closed without error. Both clear
 * errno before they use a stream, since the reason text is taken from it afterwards.
 */
#include "tools/container/FileIo.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <system_error>

namespace ContainerTool {
namespace {

std::string Reason()
{
    return errno != 0 ? std::strerror(errno) : "input/output error";
}

}  // namespace

std::vector<std::uint8_t> ReadFileBytes(const std::string& path)
{
    std::error_code ec;
    // This overload does not throw. If the path cannot be examined it returns false, and the open
    // below reports the failure.
    if (std::filesystem::is_directory(path, ec))
        throw CToolError("cannot read " + path + ": it is a folder");
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        throw CToolError("cannot read " + path + ": " + Reason());
    in.seekg(0, std::ios::end);
    const std::streamoff size = in.tellg();
    // tellg gives -1 on failure, as for a pipe that cannot seek.
    if (size < 0)
        throw CToolError("cannot read " + path + ": its size is unknown");
    if (static_cast<std::uint64_t>(size) > std::numeric_limits<std::uint32_t>::max())
        throw CToolError("cannot read " + path + ": 4 GiB or more");
    in.seekg(0, std::ios::beg);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
    errno = 0;
    if (!bytes.empty() && !in.read(reinterpret_cast<char*>(bytes.data()), size))
        throw CToolError("cannot read " + path + ": " + Reason());
    return bytes;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    const std::string temporary = path + ".partial";
    errno = 0;
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (out)
            out.write(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<std::streamsize>(bytes.size()));
        // Closing flushes the buffer, so a full disk may show only here; the stream has to be
        // tested again afterwards.
        if (out)
            out.close();
        if (!out) {
            // Taken before the removal, which may change errno.
            const std::string reason = Reason();
            std::error_code ignored;
            std::filesystem::remove(temporary, ignored);
            throw CToolError("cannot write " + path + ": " + reason);
        }
    }
    std::error_code ec;
    std::filesystem::rename(temporary, path, ec);
    if (ec) {
        std::error_code ignored;
        std::filesystem::remove(temporary, ignored);
        throw CToolError("cannot write " + path + ": " + ec.message());
    }
}

}  // namespace ContainerTool
