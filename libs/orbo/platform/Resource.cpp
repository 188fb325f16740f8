/*
 * Keeps a table of the embedded resources, filled by ResourceRegistration objects and searched in
 * order by FindResource.
 */
#include "orbo/platform/Resource.h"

#include <vector>

namespace Orbo::Platform {
namespace {

struct Entry {
    std::string_view type;
    std::string_view name;
    ResourceBytes bytes;
};

// Filled during static initialisation only; read-only afterwards.
std::vector<Entry>& Table()
{
    // Built on first use, so a registration finds it ready whichever source file is initialised
    // first.
    static std::vector<Entry> table;
    return table;
}

}  // namespace

ResourceRegistration::ResourceRegistration(const char* type, const char* name,
                                           const unsigned char* data, std::size_t size)
{
    Table().push_back({type, name, ResourceBytes(data, size)});
}

std::optional<ResourceBytes> FindResource(std::string_view type, std::string_view name)
{
    // When a type and name are registered twice, the first entry wins.
    for (const Entry& entry : Table()) {
        if (entry.type == type && entry.name == name)
            return entry.bytes;
    }
    return std::nullopt;
}

std::optional<ResourceBytes> FindResource(std::string_view type, int id)
{
    // Id 101 looks up the name "101".
    return FindResource(type, std::to_string(id));
}

}  // namespace Orbo::Platform
