# Cross-compiles for 64-bit Windows with mingw-w64 (posix threads) and runs
# the results under wine. FENNIK_WX_PREFIX is the static wxMSW that
# scripts/windows-toolchain builds (it prints the folder).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(FENNIK_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${FENNIK_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${FENNIK_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${FENNIK_MINGW}-windres)

set(FENNIK_WX_PREFIX "$ENV{FENNIK_WX_PREFIX}" CACHE PATH "The static wxMSW for mingw-w64")
set(CMAKE_FIND_ROOT_PATH /usr/${FENNIK_MINGW} ${FENNIK_WX_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
if(FENNIK_WX_PREFIX)
  set(wxWidgets_CONFIG_EXECUTABLE ${FENNIK_WX_PREFIX}/bin/wx-config)
endif()

set(CMAKE_CROSSCOMPILING_EMULATOR wine)
# One static program: no compiler or zlib DLLs to carry beside it.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
