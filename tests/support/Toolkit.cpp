/*
 * Turns toolkit assertions into test failures reported at the asserting line, and sends the log to
 * stderr.
 */
#include "support/Toolkit.h"

#include <gtest/gtest.h>
#include <wx/log.h>

namespace FennikTest {
namespace {

void FailOnAssert(const wxString& file, int line, const wxString& func, const wxString& cond,
                  const wxString& msg)
{
    ADD_FAILURE_AT(file.utf8_str(), line)
        << "toolkit assertion in " << func << ": " << cond << " " << msg;
}

}  // namespace

void PrepareToolkitForTests()
{
    wxSetAssertHandler(FailOnAssert);
    // SetActiveTarget returns the old target, which the caller then owns.
    delete wxLog::SetActiveTarget(new wxLogStderr);
}

}  // namespace FennikTest
