/*
 * Decides whether a stop signal warns or stops, and words the messages for either case. The only
 * state is the time of the last warning, so one object has to see all signals of a command.
 */
#include "cli/StopPolicy.h"

#include "update/Product.h"

namespace {

// The help and both warning texts state this time in words.
constexpr auto kSecondStopWithin = std::chrono::seconds(5);

}  // namespace

CStopPolicy::Action CStopPolicy::OnSignal(StopKind kind, bool writing)
{
    const auto now = std::chrono::steady_clock::now();
    // After a warning at 0 s, a Ctrl-C at 3 s stops; one at 7 s warns again and starts a new 5
    // seconds. The steady clock keeps this right when the system time changes.
    const bool second = m_firstStop && now - *m_firstStop <= kSecondStopWithin;
    if (!writing || kind == StopKind::Terminate || second)
        return Action::Stop;
    m_firstStop = now;
    return Action::Warn;
}

CShownText CStopPolicy::StoppedText()
{
    return CShownText(
        "Update stopped. The %s stays in its update mode; run the update again to finish it.",
        {kProductName});
}

CShownText CStopPolicy::StoppedEarlyText()
{
    return CShownText("Stopped.");
}

CShownText CStopPolicy::WarningText()
{
    return CShownText("An update is running. Stopping now leaves the %s in its update mode, "
                      "without an operating system; it can be updated again. Press Ctrl-C "
                      "again within 5 seconds to stop.",
                      {kProductName});
}

CShownText CStopPolicy::WarningText(const std::vector<wxString>& serials)
{
    wxString which;
    for (const wxString& serial : serials)
        which += (which.empty() ? "" : ", ") + serial;
    return CShownText(
        "Updates are running on %s. Stopping now leaves them in their update mode, without an "
        "operating system; they can be updated again. Press Ctrl-C again within 5 seconds to stop.",
        {which});
}
