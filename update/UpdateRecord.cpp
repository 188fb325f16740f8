/*
 * Turns the engine's events into lines of the record file. Outside a run, events merely update
 * what is remembered of the instrument, the container and the last detail; BeginRun builds the
 * start line from that and switches writing on, and RecordEnd writes the outcome and switches it
 * off. Lines pass through Write, which puts the time, front end, run and serial number in front.
 */
#include "update/UpdateRecord.h"

#include <atomic>
#include <chrono>
#include <random>

#include <wx/datetime.h>

#include "update/RecordLog.h"

namespace {

// A text in double quotes, one line whatever it holds.
wxString Quoted(const wxString& text)
{
    // Backslashes are escaped along with quotes, so an escape can be told from the same characters
    // in the text. A tab, for instance, becomes \x09.
    wxString out = "\"";
    for (const wxUniChar c : text) {
        if (c == '"' || c == '\\')
            out << '\\' << c;
        else if (c == '\n')
            out << "\\n";
        else if (c < 0x20 || c == 0x7F)
            out << wxString::Format("\\x%02x", int(c.GetValue()));
        else
            out << c;
    }
    return out + "\"";
}

// Twelve hex digits, unlikely to repeat between the processes and runs that
// write one file: a random start, then a count.
wxString NewRunId()
{
    // Initialised once per process and atomic, so concurrent callers get different numbers. The
    // clock is mixed in for platforms where random_device repeats its sequence.
    static std::atomic<std::uint64_t> next = [] {
        std::random_device device;
        const std::uint64_t time = static_cast<std::uint64_t>(
            std::chrono::steady_clock::now().time_since_epoch().count());
        return ((std::uint64_t{device()} << 32) ^ device() ^ time) & 0xFFFFFFFFFFFFull;
    }();
    // The counter itself is 64 bits wide and may grow past 48, so it is masked again: after
    // ffffffffffff comes 000000000000, still twelve digits.
    return wxString::Format("%012llx",
                            static_cast<unsigned long long>(next.fetch_add(1) & 0xFFFFFFFFFFFFull));
}

}  // namespace

CUpdateRecord::CUpdateRecord(std::string frontEnd, std::unique_ptr<CRecordLog> log)
    : m_frontEnd(std::move(frontEnd)), m_log(std::move(log))
{
}

CUpdateRecord::~CUpdateRecord() = default;

const char* CUpdateRecord::OutcomeName(UpdateOutcome outcome)
{
    switch (outcome) {
    case UpdateOutcome::Verified: return "verified";
    case UpdateOutcome::Failed: return "failed";
    case UpdateOutcome::LostContact: return "lost-contact";
    case UpdateOutcome::TimedOut: return "timed-out";
    }
    // Reached by a value outside the enumerators, which is recorded as a failure.
    return "failed";
}

// Write uses this too, so a quote or backslash in a serial number is escaped alike in the line and
// in the text searched for.
std::string CUpdateRecord::SerialField(const wxString& serial)
{
    return ("serial=" + Quoted(serial)).utf8_string();
}

void CUpdateRecord::Write(const wxString& event, bool durable)
{
    if (!m_log)
        return;
    // FormatISOCombined writes no zone, so the Z is added by hand after the shift to UTC.
    const wxString time = wxDateTime::UNow().ToUTC().FormatISOCombined('T') + "Z";
    const wxString line = time + " " + wxString::FromUTF8(m_frontEnd) + " run=" + m_runId + " " +
                          wxString::FromUTF8(SerialField(m_serial)) + " " + event;
    m_log->Append(line.utf8_string(), durable ? CRecordLog::Sync::Durable : CRecordLog::Sync::Buffered);
}

void CUpdateRecord::ContainerAccepted(int version, int build)
{
    m_carriedVersion = version;
    m_carriedBuild = build;
}

void CUpdateRecord::InstrumentIdentified(const InstrumentIdentity& instrument)
{
    // The serial number is held during a run: an instrument identified again after a reboot cannot
    // change the field that ties the run's lines together.
    if (!m_running)
        m_serial = instrument.serial;
    m_device = "path=" + Quoted(wxString::FromUTF8(instrument.path)) +
               " product=" + Quoted(instrument.product) +
               " versions=" + Quoted(wxString(instrument.summary).Strip(wxString::both));
}

void CUpdateRecord::TextShown(const CShownText& text)
{
    m_lastText = text;
    if (m_running)
        Write("status " + Quoted(text.English()));
}

void CUpdateRecord::DetailNoted(const wxString& detail)
{
    if (m_running)
        Write("detail " + Quoted(detail));
    else
        m_detail = detail;  // written after the start that the run's end makes
}

void CUpdateRecord::ProgressChanged(int percent)
{
    // Integer division makes the steps: 47 gives 4 and writes 40%, 48 and 49 write nothing, 50
    // writes the next line.
    const int step = percent / 10;
    if (m_running && step != m_lastStep) {
        m_lastStep = step;
        Write(wxString::Format("progress %d%%", step * 10));
    }
}

void CUpdateRecord::BeginRun(int version, int build)
{
    m_running = true;
    // No real step is -1, so the first report is written even at 0%.
    m_lastStep = -1;
    m_runId = NewRunId();
    // The version splits at its last two digits, 310 giving 3.10 and 305 giving 3.05. Start and
    // outcome are written durably, the lines between them buffered.
    Write("start " + (m_device.empty() ? wxString("path=\"\"") : m_device) +
              wxString::Format(" container=\"%d.%02d build %d\"", version / 100, version % 100, build),
          true);
}

void CUpdateRecord::RunStarted(int version, int build)
{
    BeginRun(version, build);
}

void CUpdateRecord::RunEnded(UpdateOutcome outcome, const CShownText& text)
{
    // A run that ended before it began (the versions could not be read)
    // is recorded all the same, with the text that says why.
    if (!m_running) {
        BeginRun(m_carriedVersion, m_carriedBuild);
        // TextShown and DetailNoted wrote nothing while no run was on, so their lines are made up
        // for here.
        Write("status " + Quoted(text.English()));
        if (!m_detail.empty())
            Write("detail " + Quoted(m_detail));
    }
    // Cleared so that a later run which ends early does not repeat this detail.
    m_detail.clear();
    RecordEnd(OutcomeName(outcome), text.English());
}

void CUpdateRecord::RecordEnd(const char* outcome, const wxString& text)
{
    // Keeps a second call from adding another outcome to a run already closed.
    if (!m_running)
        return;
    Write(wxString("outcome ") + outcome + " " + Quoted(text), true);
    m_running = false;
}
