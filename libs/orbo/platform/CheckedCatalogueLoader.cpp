/*
 * Finds message catalogues in a list of folders and gives the toolkit only those that pass
 * IsSoundCatalogue. LoadCatalog and GetAvailableTranslations both rely on Find, so they agree on
 * which file stands for a language. The contents are read and checked only in LoadCatalog; the
 * listing looks at names alone.
 */
#include "orbo/platform/CheckedCatalogueLoader.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include "orbo/platform/CatalogueCheck.h"

namespace Orbo::Platform {
namespace {

namespace fs = std::filesystem;

// Far above any catalogue of ours: a bigger file is not read.
constexpr std::uintmax_t kMaxCatalogueSize = 16 * 1024 * 1024;

fs::path PathOf(const wxString& name)
{
    return fs::path(static_cast<const char*>(name.fn_str()));
}

bool IsFile(const fs::path& path)
{
    std::error_code error;
    return fs::is_regular_file(path, error);
}

}  // namespace

CCheckedCatalogueLoader::CCheckedCatalogueLoader(std::vector<wxString> folders)
    : m_folders(std::move(folders))
{
}

wxString CCheckedCatalogueLoader::Find(const wxString& domain, const wxString& lang) const
{
    const wxString file = domain + ".mo";
    // Folder order is precedence, and within a folder the LC_MESSAGES layout comes first.
    // LoadCatalog takes the first file that exists and tries no other if that one is refused.
    for (const wxString& folder : m_folders) {
        for (const wxString& candidate : {folder + "/" + lang + "/LC_MESSAGES/" + file, folder + "/" + lang + "/" + file}) {
            if (IsFile(PathOf(candidate)))
                return candidate;
        }
    }
    return {};
}

wxMsgCatalog* CCheckedCatalogueLoader::LoadCatalog(const wxString& domain, const wxString& lang)
{
    const wxString name = Find(domain, lang);
    if (name.empty())
        return nullptr;
    const fs::path path = PathOf(name);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    if (error || size > kMaxCatalogueSize)
        return nullptr;
    wxCharBuffer data(static_cast<std::size_t>(size));
    std::ifstream in(path, std::ios::binary);
    // A file that shrank after its size was taken gives a short read, which fails here. An empty
    // file passes and is refused by the check below for lacking a header.
    if (!in.read(data.data(), static_cast<std::streamsize>(size)))
        return nullptr;
    if (!IsSoundCatalogue(data.data(), data.length()))
        return nullptr;
    return wxMsgCatalog::CreateFromData(data, domain);
}

wxArrayString CCheckedCatalogueLoader::GetAvailableTranslations(const wxString& domain) const
{
    wxArrayString languages;
    for (const wxString& folder : m_folders) {
        std::error_code error;
        // A folder that is missing or cannot be read sets error, which ends its walk and moves on
        // to the next folder.
        for (fs::directory_iterator it(PathOf(folder), error), end; !error && it != end; it.increment(error)) {
            const wxString lang = wxString(it->path().filename().c_str(), wxConvFile);
            // Any entry name is tried as a language; Find drops those without a catalogue, and
            // Index keeps a language found in two folders from being listed twice.
            if (languages.Index(lang) == wxNOT_FOUND && !Find(domain, lang).empty())
                languages.Add(lang);
        }
    }
    return languages;
}

}  // namespace Orbo::Platform
