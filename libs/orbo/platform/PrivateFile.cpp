#include "orbo/platform/PrivateFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "orbo/platform/UniqueFd.h"

namespace Orbo::Platform {

std::filesystem::path UserStateFolder(std::string_view, std::string_view,
                                      std::string_view unixName)
{
    // Only an absolute XDG path counts, as the base directory rules say.
    const char* state = std::getenv("XDG_STATE_HOME");
    if (state && state[0] == '/')
        return std::filesystem::path(state) / unixName;
    const char* home = std::getenv("HOME");
    if (home && home[0] == '/')
        return std::filesystem::path(home) / ".local" / "state" / unixName;
    return {};
}

std::string AppendPrivate(const std::filesystem::path& file, std::string_view text)
{
    std::error_code error;
    const std::filesystem::path folder = file.parent_path();
    if (!folder.empty() && !std::filesystem::is_directory(folder, error)) {
        // Each folder made here is the user's alone.
        const mode_t before = ::umask(077);
        std::filesystem::create_directories(folder, error);
        ::umask(before);
        if (error)
            return folder.string() + ": " + error.message();
    }
    CUniqueFd fd(::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd.IsValid())
        return file.string() + ": " + std::strerror(errno);
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd.Get(), text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return file.string() + ": " + std::strerror(errno);
        done += static_cast<std::size_t>(n);
    }
    return std::string();
}

}  // namespace Orbo::Platform
