#pragma once

// Files of the container tool. Failures throw CToolError with a text that
// names the file and the reason, for the user.

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace ContainerTool {

// An error the tool reports to its user and exits on; never a fault of the
// tool itself.
class CToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole file; at most 4 GiB - 1 bytes, since containers, images and
// sections count their bytes in 32 bits.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);

// Writes the bytes to a temporary file beside path and renames it into
// place, so that a failed run never leaves a partial file behind.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace ContainerTool
