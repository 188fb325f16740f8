/*
 * Keeps one table that pairs each exit code with its JSON name and its meaning, handed out whole
 * for listing or searched for a single name. The meanings are only marked for translation here, so
 * the code that shows one must translate it.
 */
#include "cli/ExitCode.h"

#include <wx/translation.h>

namespace {

constexpr ExitCodeEntry kExitCodes[] = {
    {ExitCode::Ok, "ok",
     wxTRANSLATE("the instrument was updated and reports the new version (list, log: done)")},
    {ExitCode::Failed, "failed",
     wxTRANSLATE("the instrument refused the update or it failed; the text says why")},
    {ExitCode::Usage, "usage", wxTRANSLATE("unknown command or option, or a wrong value")},
    {ExitCode::NoInstrument, "no-instrument",
     wxTRANSLATE("no instrument found, or several and no --device to choose")},
    {ExitCode::ContainerRefused, "container-refused",
     wxTRANSLATE("the container cannot be read or fails its checks; nothing was sent")},
    {ExitCode::LostContact, "lost-contact",
     wxTRANSLATE("contact with the instrument was lost during the update")},
    {ExitCode::TimedOut, "timed-out", wxTRANSLATE("the instrument did not answer in time")},
    {ExitCode::Interrupted, "interrupted",
     wxTRANSLATE("stopped by Ctrl-C (SIGTERM ends it by that signal)")},
};

}  // namespace

std::span<const ExitCodeEntry> ExitCodes()
{
    // The table is static, so the span stays valid for the whole run.
    return kExitCodes;
}

const char* ExitCodeName(ExitCode code)
{
    for (const ExitCodeEntry& entry : kExitCodes)
        if (entry.code == code)
            return entry.name;
    // A code without a table entry is named like Failed.
    return "failed";
}
