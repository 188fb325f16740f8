// Resources of the Windows build: real resources of the program's own
// module, compiled by windres (see EmbedResource.cmake).
#include "orbo/platform/Resource.h"

#include <windows.h>
// The system's FindResource is a macro; ours keeps its own name.
#undef FindResource

#include <string>

namespace Orbo::Platform {
namespace {

std::wstring Widen(std::string_view text)
{
    // Resource types and names are ASCII words and numbers.
    return std::wstring(text.begin(), text.end());
}

std::optional<ResourceBytes> Locate(const wchar_t* type, const wchar_t* name)
{
    HMODULE self = GetModuleHandleW(nullptr);
    HRSRC found = FindResourceW(self, name, type);
    if (!found)
        return std::nullopt;
    HGLOBAL loaded = LoadResource(self, found);
    const void* bytes = loaded ? LockResource(loaded) : nullptr;
    if (!bytes)
        return std::nullopt;
    // Mapped with the module: valid as long as the process, never copied.
    return ResourceBytes(static_cast<const std::uint8_t*>(bytes), SizeofResource(self, found));
}

}  // namespace

std::optional<ResourceBytes> FindResource(std::string_view type, std::string_view name)
{
    const std::wstring wideType = Widen(type);
    return Locate(wideType.c_str(), Widen(name).c_str());
}

std::optional<ResourceBytes> FindResource(std::string_view type, int id)
{
    const std::wstring wideType = Widen(type);
    return Locate(wideType.c_str(), MAKEINTRESOURCEW(id));
}

// Windows resources need no registration; the generated sources of the
// other platforms are not compiled here.
ResourceRegistration::ResourceRegistration(const char*, const char*, const unsigned char*,
                                           std::size_t)
{
}

}  // namespace Orbo::Platform
