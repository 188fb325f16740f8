# Flags and dependencies shared by every target of the project.

add_compile_options(-Wall -Wextra)
# The CI trees keep every tree free of warnings; other compilers than this
# machine's may warn about more, so people's own trees only warn.
if(FENNIK_WERROR)
  add_compile_options(-Werror)
endif()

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

# A static toolkit (the Windows build) also needs html: its xrc library
# refers to the simple HTML list box.
set(FENNIK_WX_COMPONENTS core base xrc xml)
if(WIN32)
  list(APPEND FENNIK_WX_COMPONENTS html)
endif()
find_package(wxWidgets 3.2 REQUIRED COMPONENTS ${FENNIK_WX_COMPONENTS})
include(${wxWidgets_USE_FILE})

# One interface target for the toolkit, so that targets say what they use.
add_library(fennik_wx INTERFACE)
target_link_libraries(fennik_wx INTERFACE ${wxWidgets_LIBRARIES})

# The toolkit's base library alone (strings, events, timers, the console
# event loop): what the libraries below the window and the command line
# need, so that the command line runs where no GUI library is installed.
# Sources built on it compile with wxUSE_GUI=0 (fennik_library BASE_ONLY).
execute_process(COMMAND ${wxWidgets_CONFIG_EXECUTABLE} ${wxWidgets_CONFIG_OPTIONS} --libs base
                OUTPUT_VARIABLE FENNIK_WX_BASE_LIBS OUTPUT_STRIP_TRAILING_WHITESPACE
                COMMAND_ERROR_IS_FATAL ANY)
separate_arguments(FENNIK_WX_BASE_LIBS UNIX_COMMAND "${FENNIK_WX_BASE_LIBS}")
add_library(fennik_wx_base INTERFACE)
target_link_libraries(fennik_wx_base INTERFACE ${FENNIK_WX_BASE_LIBS})

find_package(Threads REQUIRED)
if(NOT WIN32)
  find_package(PkgConfig REQUIRED)
  pkg_check_modules(GIO REQUIRED IMPORTED_TARGET gio-2.0)
endif()

# fennik_library(NAME [WX_PCH] [BASE_ONLY] [EXCLUDE regex...] [POSIX_ONLY regex...]): a
# static library made of every source below the calling folder. Each folder
# of the layout is one library.
# EXCLUDE takes regular expressions of paths to leave out (a main file).
# BASE_ONLY: the library uses the toolkit's base library alone (no window,
# no GUI event loop) and links fennik_wx_base; the window's program links it
# too, since a base class is the same in both.
# Each platform's files sit side by side: files named Win<Name> are the
# Windows build's only; POSIX_ONLY names the ones that Windows leaves out.
function(fennik_library name)
  cmake_parse_arguments(ARG "WX_PCH;BASE_ONLY" "" "EXCLUDE;POSIX_ONLY" ${ARGN})
  if(WIN32)
    list(APPEND ARG_EXCLUDE ${ARG_POSIX_ONLY})
  else()
    list(APPEND ARG_EXCLUDE "/Win[A-Z][^/]*$")
  endif()
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  foreach(pattern IN LISTS ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${pattern}")
  endforeach()
  add_library(${name} STATIC ${sources})
  # Includes name the folder: "talq/port/PortBase.h", "orbo/usb/UsbMan.h",
  # "update/CabFile.h".
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/libs)
  if(ARG_BASE_ONLY)
    target_compile_definitions(${name} PRIVATE wxUSE_GUI=0)
    target_link_libraries(${name} PUBLIC fennik_wx_base)
  endif()
  if(ARG_WX_PCH)
    target_precompile_headers(${name} PRIVATE <wx/wx.h>)
  endif()
endfunction()
