#pragma once

// <windows.h> for the Windows backend's own sources, without the min and
// max macros and the rarely used parts. Included first by each of them;
// headers that the rest of the program includes stay free of it.

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
