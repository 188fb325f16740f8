#pragma once

// The language of the program's texts, set once at start by each program.

#include <wx/string.h>

namespace Orbo::Platform {

// The catalogue of the programs' texts.
inline constexpr const char* kTranslationDomain = "fennik5";

// Takes the process's locale from the environment (numbers excepted: they
// keep the C form that the program's formats are written for) and makes the global
// translations: the language FENNIK_LANG names (de, fr_FR, ja), else the
// one the environment asks for (LANGUAGE, LC_ALL, LC_MESSAGES, LANG). The
// catalogues are looked for next to the executable's folder (a build tree:
// <tree>/locale), below the installation (<prefix>/share/locale) and in
// the system's folder; the Windows build carries them as resources. A
// missing or broken catalogue or an unknown language gives English,
// silently.
void SetUpTranslations(const wxString& domain = kTranslationDomain);

// A folder searched for catalogues (<folder>/<lang>/LC_MESSAGES/<domain>.mo)
// before the executable's and the system's, by the set-ups that follow.
void AddCatalogueFolder(const wxString& folder);

}  // namespace Orbo::Platform
