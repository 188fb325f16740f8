/*
 * Turns a C stream into the system's own handle or descriptor and asks the console about it. The
 * Windows half and the other half define the same four functions, and sizes are read afresh at
 * each call, so a resized window is seen.
 */
#include "cli/ConsoleOutput.h"

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <sys/ioctl.h>
#include <unistd.h>
#endif

#ifdef _WIN32

namespace {

HANDLE HandleOf(std::FILE* f)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
}

}  // namespace

bool IsConsole(std::FILE* f)
{
    DWORD mode = 0;
    return GetConsoleMode(HandleOf(f), &mode) != 0;
}

int ConsoleColumns(std::FILE* f)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(HandleOf(f), &info))
        return 0;
    // Both edges are inclusive: left 0 and right 79 make 80 columns. The visible window is
    // measured, not the scroll-back buffer.
    return info.srWindow.Right - info.srWindow.Left + 1;
}

int ConsoleRows(std::FILE* f)
{
    CONSOLE_SCREEN_BUFFER_INFO info;
    if (!GetConsoleScreenBufferInfo(HandleOf(f), &info))
        return 0;
    return info.srWindow.Bottom - info.srWindow.Top + 1;
}

void UseUtf8Console()
{
    SetConsoleOutputCP(CP_UTF8);
}

#else

bool IsConsole(std::FILE* f)
{
    return isatty(fileno(f)) != 0;
}

int ConsoleColumns(std::FILE* f)
{
    winsize size = {};
    if (ioctl(fileno(f), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_col;
}

int ConsoleRows(std::FILE* f)
{
    winsize size = {};
    if (ioctl(fileno(f), TIOCGWINSZ, &size) != 0)
        return 0;
    return size.ws_row;
}

void UseUtf8Console() {}

#endif
