#pragma once

// What "fennik5-container info" prints: the entries of a container, and for
// each image its version, build, format, sections and checksums, with the
// verdict of the container test and of every image test and, for a test
// that fails, the step that failed. Read with the program's own readers,
// so the verdicts are the program's.

#include <cstdint>
#include <ostream>
#include <span>

namespace ContainerTool {

// Returns true when the container and every image in it are valid.
bool ReportContainer(std::ostream& out, std::span<const std::uint8_t> container);

// One image on its own (a file made by "make image"). Returns true when it
// is valid.
bool ReportImage(std::ostream& out, std::span<const std::uint8_t> image);

}  // namespace ContainerTool
