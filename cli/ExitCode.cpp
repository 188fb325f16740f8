#include "cli/ExitCode.h"

namespace {

constexpr ExitCodeEntry kExitCodes[] = {
    {ExitCode::Ok, "ok", "the instrument was updated and reports the new version (list, log: done)"},
    {ExitCode::Failed, "failed",
     "the instrument refused the update or it failed; the text says why"},
    {ExitCode::Usage, "usage", "unknown command or option, or a wrong value"},
    {ExitCode::NoInstrument, "no-instrument",
     "no instrument found, or several and no --device to choose"},
    {ExitCode::ContainerRefused, "container-refused",
     "the container cannot be read or fails its checks; nothing was sent"},
    {ExitCode::LostContact, "lost-contact", "contact with the instrument was lost during the update"},
    {ExitCode::TimedOut, "timed-out", "the instrument did not answer in time"},
    {ExitCode::Interrupted, "interrupted", "stopped by Ctrl-C (SIGTERM ends it by that signal)"},
};

}  // namespace

std::span<const ExitCodeEntry> ExitCodes()
{
    return kExitCodes;
}

const char* ExitCodeName(ExitCode code)
{
    for (const ExitCodeEntry& entry : kExitCodes)
        if (entry.code == code)
            return entry.name;
    return "failed";
}
