#pragma once

// What the command line asks of the console it writes to.

#include <cstdio>

// Whether f is a terminal (a console on Windows, where a redirection to NUL
// also counts as a character device and so is no answer).
bool IsConsole(std::FILE* f);
// The terminal's width in columns; 0 when f is no terminal or says none.
int ConsoleColumns(std::FILE* f);
// The terminal's height in rows; 0 when f is no terminal or says none.
int ConsoleRows(std::FILE* f);
// Console output takes UTF-8 (Windows; elsewhere nothing to do).
void UseUtf8Console();
