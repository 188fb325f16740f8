#pragma once

// The command line's application object: the toolkit's console application,
// with no window system. It reads the arguments itself and runs one
// command; the command's exit code is the process's.

#include <wx/app.h>

class CCliApp : public wxAppConsole {
public:
    bool OnInit() override;
    int OnRun() override;
};
