#pragma once

// Resources linked into the executable (see EmbedResource.cmake beside this file).
// A resource is named by a type ("BIN", "ICON", ...) and a name, which is a
// number for numbered resources ("101") or a word ("APPICON").

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace Orbo::Platform {

using ResourceBytes = std::span<const std::uint8_t>;

// The bytes of the resource, or nothing when the executable carries none of
// that type and name. The bytes live as long as the process; never copied.
std::optional<ResourceBytes> FindResource(std::string_view type, std::string_view name);
std::optional<ResourceBytes> FindResource(std::string_view type, int id);

// Made by the generated source of each embedded file, at static
// initialisation, before main.
class ResourceRegistration {
public:
    ResourceRegistration(const char* type, const char* name, const unsigned char* data,
                         std::size_t size);
};

}  // namespace Orbo::Platform
