#pragma once

// How one instrument's run at the bench ended, as the summary shows it.

#include <wx/string.h>

#include "cli/ExitCode.h"
#include "update/ShownText.h"

struct BenchOutcome {
    wxString serial;  // or the path of one without a known serial number
    ExitCode code = ExitCode::Failed;
    bool upToDate = false;
    CShownText before;  // "3.08 build 5", or empty when unknown
    CShownText after;
    int beforeVersion = 0xFFFF, beforeBuild = 0xFFFF;
    int afterVersion = 0xFFFF, afterBuild = 0xFFFF;
    int seconds = 0;
    CShownText text;
};
