# Flags and dependencies shared by every target of the project.

add_compile_options(-Wall -Wextra)

if(FENNIK_SANITIZE)
  add_compile_options(-fsanitize=${FENNIK_SANITIZE} -fno-omit-frame-pointer -g)
  add_link_options(-fsanitize=${FENNIK_SANITIZE})
  if(FENNIK_SANITIZE MATCHES "undefined")
    # A finding must fail the test, not scroll past in its output.
    add_compile_options(-fno-sanitize-recover=undefined)
  endif()
endif()

if(FENNIK_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "FENNIK_FUZZ needs clang (CXX=clang++)")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined -g)
  add_link_options(-fsanitize=address,undefined)
endif()

find_package(wxWidgets 3.2 REQUIRED COMPONENTS core base xrc xml)
include(${wxWidgets_USE_FILE})

# One interface target for the toolkit, so that targets say what they use.
add_library(fennik_wx INTERFACE)
target_link_libraries(fennik_wx INTERFACE ${wxWidgets_LIBRARIES})

find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)

# fennik_library(NAME [WX_PCH] [EXCLUDE regex...]): a static library made of
# every source below the calling folder. Each folder of the layout is one
# library.
# EXCLUDE takes regular expressions of paths to leave out (a main file).
function(fennik_library name)
  cmake_parse_arguments(ARG "WX_PCH" "" "EXCLUDE" ${ARGN})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  # Includes name the folder: "talq/port/PortBase.h", "orbo/usb/UsbMan.h",
  # "update/CabFile.h".
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/libs)
  if(ARG_WX_PCH)
    target_precompile_headers(${name} PRIVATE <wx/wx.h>)
  endif()
endfunction()
