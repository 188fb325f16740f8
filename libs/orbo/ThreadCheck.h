#pragma once

// The check that an operation runs on the GUI thread (the toolkit's main
// thread), made where the contract says so rather than only written there.
// A toolkit assertion: it fails a test, and costs nothing in a build
// without toolkit debugging.

#include <wx/debug.h>
#include <wx/thread.h>

#define ORBO_ASSERT_GUI_THREAD() wxASSERT_MSG(wxIsMainThread(), "runs on the GUI thread only")
