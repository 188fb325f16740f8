// The command line's entry: the toolkit's console application.

#include "cli/CliApp.h"

wxIMPLEMENT_APP_CONSOLE(CCliApp);
