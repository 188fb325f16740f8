#include "orbo/platform/Translations.h"

#include <algorithm>
#include <clocale>
#include <memory>
#include <vector>

#include <wx/filename.h>
#include <wx/log.h>
#include <wx/stdpaths.h>
#include <wx/translation.h>
#include <wx/uilocale.h>
#include <wx/utils.h>

#ifndef __WINDOWS__
#include "orbo/platform/CheckedCatalogueLoader.h"
#endif

namespace Orbo::Platform {
namespace {

std::vector<wxString>& AddedFolders()
{
    static std::vector<wxString> folders;
    return folders;
}

#ifndef __WINDOWS__
wxString Absolute(const wxString& folder)
{
    wxFileName name = wxFileName::DirName(folder);
    name.Normalize(wxPATH_NORM_DOTS | wxPATH_NORM_ABSOLUTE);
    return name.GetPath();
}

// Where catalogues are looked for: the folders added, then the executable's
// own (a build tree keeps them in <tree>/locale, one folder above the
// programs in <tree>/app and <tree>/cli, or beside them; an installation in
// <prefix>/share/locale), then the toolkit's installation and the system's.
std::vector<wxString> CatalogueFolders()
{
    std::vector<wxString> folders = AddedFolders();
    const wxString exeDir = wxFileName(wxStandardPaths::Get().GetExecutablePath()).GetPath();
    for (const char* relative : {"/../locale", "/locale", "/../share/locale"})
        folders.push_back(Absolute(exeDir + relative));
    for (const wxString& system : {wxStandardPaths::Get().GetInstallPrefix() + "/share/locale",
                                   wxString("/usr/share/locale"), wxString("/usr/local/share/locale")}) {
        if (std::find(folders.begin(), folders.end(), system) == folders.end())
            folders.push_back(system);
    }
    return folders;
}
#endif

#ifdef __WINDOWS__
// The toolkit's resource loader names the languages it carries in lower
// case (resource names know no case: fennik5_zh_CN gives zh_cn), which
// matches no language with a country (zh_CN); the country goes back to
// upper case, as the language names are spelt.
class CResourceCatalogueLoader : public wxResourceTranslationsLoader {
public:
    wxArrayString GetAvailableTranslations(const wxString& domain) const override
    {
        wxArrayString languages = wxResourceTranslationsLoader::GetAvailableTranslations(domain);
        for (std::size_t i = 0; i < languages.size(); ++i) {
            wxString country;
            const wxString base = languages[i].BeforeFirst('_', &country);
            if (!country.empty())
                languages[i] = base + "_" + country.Upper();
        }
        return languages;
    }
};
#endif

}  // namespace

void AddCatalogueFolder(const wxString& folder)
{
    AddedFolders().push_back(folder);
}

void SetUpTranslations(const wxString& domain)
{
    // English is the texts' own language: a catalogue that is missing or
    // cannot be read, or a locale the system lacks, is no reason to warn.
    wxLogNull quiet;
    wxUILocale::UseDefault();
    // Numbers keep the C form: the texts built with printf-style formats
    // (versions such as "v1.24", the record, JSON) read the same in every
    // language, never "v1,24".
    std::setlocale(LC_NUMERIC, "C");

    auto translations = std::make_unique<wxTranslations>();
    wxString language;
    if (wxGetEnv("FENNIK_LANG", &language) && !language.empty())
        // A locale name's codeset (de_DE.UTF-8) names no other language.
        translations->SetLanguage(language.BeforeFirst('.'));
#ifdef __WINDOWS__
    // The executable carries its catalogues (MOFILE resources), made by the
    // build: the added folders are for the tests of other platforms.
    translations->SetLoader(new CResourceCatalogueLoader);
#else
    translations->SetLoader(new CCheckedCatalogueLoader(CatalogueFolders()));
#endif
    translations->AddStdCatalog();
    translations->AddCatalog(domain);
    wxTranslations::Set(translations.release());
}

}  // namespace Orbo::Platform
