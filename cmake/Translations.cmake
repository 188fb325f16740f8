# The programs' translations: each language of po/LINGUAS that has a
# po/<lang>.po is compiled to ${CMAKE_BINARY_DIR}/locale/<lang>/LC_MESSAGES/
# fennik5.mo, where a program run from the build tree finds it (see
# orbo/platform/Translations.cpp). msgfmt --check fails the build on a
# translation whose format directives differ from the English text's.
#
# fennik_use_translations(TARGET): TARGET is built after the catalogues; on
# Windows they become its resources (MOFILE fennik5_<lang>), so that the one
# executable carries them. On Linux they are installed to share/locale.

set(FENNIK_TRANSLATION_DOMAIN fennik5)
set(FENNIK_LOCALE_DIR ${CMAKE_BINARY_DIR}/locale)

set(_po_dir ${PROJECT_SOURCE_DIR}/po)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_po_dir}/LINGUAS)
file(STRINGS ${_po_dir}/LINGUAS _linguas REGEX "^[^#]")
set(FENNIK_LANGUAGES)
foreach(lang IN LISTS _linguas)
  string(STRIP "${lang}" lang)
  if(lang AND EXISTS ${_po_dir}/${lang}.po)
    list(APPEND FENNIK_LANGUAGES ${lang})
  endif()
endforeach()

# A host tool, also when cross-compiling (the toolchain file searches
# programs on the host); needed once there is a catalogue to compile.
find_program(FENNIK_MSGFMT msgfmt)
if(FENNIK_LANGUAGES AND NOT FENNIK_MSGFMT)
  message(FATAL_ERROR "msgfmt (Debian package gettext) compiles the catalogues of po/")
endif()

# fennik_compile_catalog(PO <file> MO <file> OUTPUTS <var>): one .mo, checked.
function(fennik_compile_catalog)
  cmake_parse_arguments(ARG "" "PO;MO;OUTPUTS" "" ${ARGN})
  get_filename_component(dir ${ARG_MO} DIRECTORY)
  add_custom_command(OUTPUT ${ARG_MO}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${dir}
                     COMMAND ${FENNIK_MSGFMT} --check --output-file=${ARG_MO} ${ARG_PO}
                     DEPENDS ${ARG_PO}
                     COMMENT "Compiling the catalogue ${ARG_PO}" VERBATIM)
  set(${ARG_OUTPUTS} ${${ARG_OUTPUTS}} ${ARG_MO} PARENT_SCOPE)
endfunction()

set(_catalogs)
foreach(lang IN LISTS FENNIK_LANGUAGES)
  fennik_compile_catalog(PO ${_po_dir}/${lang}.po
                         MO ${FENNIK_LOCALE_DIR}/${lang}/LC_MESSAGES/${FENNIK_TRANSLATION_DOMAIN}.mo
                         OUTPUTS _catalogs)
endforeach()
add_custom_target(translations ALL DEPENDS ${_catalogs})

if(NOT WIN32)
  include(GNUInstallDirs)
  foreach(lang IN LISTS FENNIK_LANGUAGES)
    install(FILES ${FENNIK_LOCALE_DIR}/${lang}/LC_MESSAGES/${FENNIK_TRANSLATION_DOMAIN}.mo
            DESTINATION ${CMAKE_INSTALL_LOCALEDIR}/${lang}/LC_MESSAGES)
  endforeach()
endif()

function(fennik_use_translations target)
  add_dependencies(${target} translations)
  if(WIN32)
    # Loaded by the toolkit's resource loader by the name <domain>_<lang>.
    foreach(lang IN LISTS FENNIK_LANGUAGES)
      fennik_embed_resource(TARGET ${target} TYPE MOFILE NAME ${FENNIK_TRANSLATION_DOMAIN}_${lang}
                            FILE ${FENNIK_LOCALE_DIR}/${lang}/LC_MESSAGES/${FENNIK_TRANSLATION_DOMAIN}.mo
                            DEPENDS translations)
    endforeach()
  endif()
endfunction()

# The pseudo-language of the tests: every text of the template bracketed and
# accented (scripts/pseudo-po), so that a window run in it shows any text
# that was never marked in plain English. Esperanto's code, which the toolkit
# knows and no catalogue of po/ uses. Built for the tests of this tree only:
# neither in FENNIK_LANGUAGES nor in the translations target, so it is never
# installed, packaged or carried.
set(FENNIK_PSEUDO_LANGUAGE eo)
if(FENNIK_PSEUDO_LANGUAGE IN_LIST FENNIK_LANGUAGES)
  message(FATAL_ERROR "po/LINGUAS names ${FENNIK_PSEUDO_LANGUAGE}, the tests' pseudo-language")
endif()
find_package(Python3 COMPONENTS Interpreter)
if(Python3_Interpreter_FOUND AND FENNIK_MSGFMT)
  set(_pseudo_po ${CMAKE_BINARY_DIR}/pseudo/${FENNIK_PSEUDO_LANGUAGE}.po)
  add_custom_command(OUTPUT ${_pseudo_po}
                     COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/pseudo
                     COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/scripts/pseudo-po
                             ${_po_dir}/${FENNIK_TRANSLATION_DOMAIN}.pot ${_pseudo_po} ${FENNIK_PSEUDO_LANGUAGE}
                     DEPENDS ${_po_dir}/${FENNIK_TRANSLATION_DOMAIN}.pot ${PROJECT_SOURCE_DIR}/scripts/pseudo-po
                     COMMENT "Making the pseudo-language's catalogue" VERBATIM)
  set(_pseudo_catalog)
  fennik_compile_catalog(PO ${_pseudo_po}
                         MO ${FENNIK_LOCALE_DIR}/${FENNIK_PSEUDO_LANGUAGE}/LC_MESSAGES/${FENNIK_TRANSLATION_DOMAIN}.mo
                         OUTPUTS _pseudo_catalog)
  add_custom_target(pseudo_translation DEPENDS ${_pseudo_catalog})
endif()
