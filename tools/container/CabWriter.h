#pragma once

// Writing OS containers: four 8-byte entries (offset and length of each
// image, big-endian), then the images.

#include "tools/container/ImageWriter.h"

#include <cstdint>
#include <vector>

namespace ContainerTool {

inline constexpr std::uint32_t kCabHeaderSize = 32;
inline constexpr unsigned kCabEntryCount = 4;

// One to four images back to back straight after the header, in entry
// order; the entries left over are empty (0, 0). Throws
// std::invalid_argument for no image, more than four, an empty one, or a
// container of 4 GiB or more.
Bytes BuildCab(const std::vector<Bytes>& images);

// Overwrites entry index (0 to 3) of a container of at least 32 bytes, for
// fixtures that need entries of their own.
void SetCabEntry(Bytes& cab, unsigned index, std::uint32_t offset, std::uint32_t length);

}  // namespace ContainerTool
