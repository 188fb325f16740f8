#pragma once

// Finds the catalogues of a domain in a list of folders, as the toolkit's
// file loader does (<folder>/<lang>/LC_MESSAGES/<domain>.mo or
// <folder>/<lang>/<domain>.mo, the first folder first), and hands the
// toolkit only a catalogue that passes IsSoundCatalogue: a broken file is
// as good as none.

#include <vector>

#include <wx/translation.h>

namespace Orbo::Platform {

class CCheckedCatalogueLoader : public wxTranslationsLoader {
public:
    explicit CCheckedCatalogueLoader(std::vector<wxString> folders);

    wxMsgCatalog* LoadCatalog(const wxString& domain, const wxString& lang) override;
    wxArrayString GetAvailableTranslations(const wxString& domain) const override;

private:
    // The catalogue file of DOMAIN in LANG, or empty.
    wxString Find(const wxString& domain, const wxString& lang) const;

    std::vector<wxString> m_folders;
};

}  // namespace Orbo::Platform
