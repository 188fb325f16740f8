#include "cli/BenchCommand.h"

#include <algorithm>

#include "cli/ConsoleOutput.h"
#include "cli/InstrumentUpdate.h"
#include "cli/UsbSession.h"
#include "orbo/platform/SleepInhibitor.h"
#include "update/Product.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr auto kSecondStopWithin = std::chrono::seconds(5);
constexpr int kDrawTicks = 200 / CLoopCommand::kTickMs;
constexpr int kDiscoverTicks = 250 / CLoopCommand::kTickMs;
constexpr const char* kSleepWho = "Fennik 5 OS Update (command line)";
constexpr const char* kSleepWhy = "Updating instruments";

CBenchRow::Style StyleFor(const Options& options)
{
    if (options.json)
        return CBenchRow::Style::Json;
    return IsConsole(stdout) ? CBenchRow::Style::Table : CBenchRow::Style::Lines;
}

wxString VersionText(int version, int build)
{
    if (version == 0xFFFF && build == 0xFFFF)
        return wxString();
    return wxString::Format("%d.%02d build %d", version / 100, version % 100, build);
}

std::optional<long long> Known(int value)
{
    return value == 0xFFFF ? std::nullopt : std::optional<long long>(value);
}

}  // namespace

CBenchCommand::CBenchCommand(const Options& options)
    : m_options(options), m_style(StyleFor(options)), m_table(stdout)
{
}

CBenchCommand::~CBenchCommand()
{
    ReleaseUsb();
}

// Each instrument's update (engine, record, port) before the factory with
// the manager's threads.
void CBenchCommand::ReleaseUsb()
{
    for (auto& [serial, entry] : m_entries)
        entry.update.reset();
    m_usb.reset();
    m_awake.reset();
}

bool CBenchCommand::LoadContainer()
{
    // Read and checked once, before anything is sent to any instrument.
    const std::string refusal = m_container.LoadChecked(m_options.container);
    if (refusal.empty())
        return true;
    std::fprintf(stderr, "%s\n", refusal.c_str());
    Close(ExitCode::ContainerRefused);
    return false;
}

void CBenchCommand::Start()
{
    // Before the USB layer, whose threads then never take the signals.
    m_stop = std::make_unique<CStopSignal>([this](StopKind kind) { OnStopSignal(kind); });
    if (!LoadContainer())
        return;
    if (m_options.watch && m_style != CBenchRow::Style::Json)
        std::fprintf(stderr, "Updating every %s plugged in; Ctrl-C ends.\n", kProductName);
    m_awake = std::make_unique<Orbo::Platform::SleepInhibitor>(kSleepWho, kSleepWhy);
    m_awake->Acquire();
    m_usb = std::make_unique<CUsbSession>();
}

void CBenchCommand::OnTick()
{
    ++m_ticks;
    for (auto& [serial, entry] : m_entries)
        if (entry.update)
            entry.update->Poll();
    if (m_ticks % kDrawTicks == 0)
        DrawTable();
    if (!m_usb || !m_usb->Scanned() || m_discovering)
        return;
    if (m_scanned && (!m_options.watch || m_ticks % kDiscoverTicks != 0))
        return;
    // After the arrivals that the scan queued: a port made before they are
    // handled would hear its instrument arrive a second time.
    m_discovering = true;
    CallAfter([this] {
        m_discovering = false;
        if (!IsFinished())
            Discover();
    });
}

void CBenchCommand::Discover()
{
    const bool first = !m_scanned;
    m_scanned = true;
    const std::vector<FoundInstrument> found = m_usb->Instruments();
    if (first && m_options.all && found.empty() && m_usb->InUse().empty()) {
        std::fprintf(stderr, "ERROR: No %s found.\n", kProductName);
        Close(ExitCode::NoInstrument);
        return;
    }
    for (const FoundInstrument& f : found) {
        const auto known = m_entries.find(f.serial);
        if (known != m_entries.end()) {
            // Once per serial number; one that failed again once it has
            // been plugged in again.
            const Entry& entry = known->second;
            const bool done = entry.outcome && entry.outcome->code == ExitCode::Ok;
            const bool seen = std::find(entry.endPaths.begin(), entry.endPaths.end(), f.path) !=
                              entry.endPaths.end();
            if (entry.update || done || seen)
                continue;
        }
        // The port follows an instrument through its restarts by serial
        // number: two that share one could not be told apart.
        const auto twin = std::find_if(found.begin(), found.end(), [&](const FoundInstrument& g) {
            return g.slot != f.slot && g.serial == f.serial;
        });
        if (twin != found.end()) {
            Refuse(f, CUsbSession::SameSerialText(f, *twin));
            NoteEndPaths(m_entries[f.serial], found);
        } else
            Begin(f);
    }
    // One that another program holds could not be identified: its row
    // goes by its path.
    for (const std::string& path : m_usb->InUse()) {
        const wxString key = wxString::FromUTF8(path);
        if (m_entries.count(key) || (!first && !m_options.watch))
            continue;
        FoundInstrument held;
        held.path = path;
        held.serial = key;
        Refuse(held, wxString::Format("ERROR: The %s is in use by another application. Close it "
                                      "and try again.",
                                      kProductName));
    }
    if (m_options.all && AllEnded())
        Close();
}

void CBenchCommand::Begin(const FoundInstrument& found)
{
    Entry& entry = m_entries[found.serial];
    if (!entry.row) {
        entry.row = std::make_unique<CBenchRow>(m_style, found.serial, stdout);
        m_order.push_back(found.serial);
    }
    entry.outcome.reset();
    entry.row->Begin(found.path, CUsbSession::ModeName(found.imageType));
    CInstrumentUpdate::Settings settings;
    settings.rebootWaitSeconds = m_options.rebootWaitSeconds;
    settings.skipUpToDate = !m_options.force;
    entry.update = std::make_unique<CInstrumentUpdate>(
        m_usb->Factory(), found, m_container, entry.row.get(), settings,
        [this](CInstrumentUpdate& ended) { OnEnded(ended); });
}

void CBenchCommand::Refuse(const FoundInstrument& found, const wxString& text)
{
    Entry& entry = m_entries[found.serial];
    if (!entry.row) {
        entry.row = std::make_unique<CBenchRow>(m_style, found.serial, stdout);
        m_order.push_back(found.serial);
    }
    entry.row->Begin(found.path, CUsbSession::ModeName(found.imageType));
    Record(entry, ExitCode::Failed, text, false, 0, nullptr);
}

void CBenchCommand::Record(Entry& entry, ExitCode code, const wxString& text, bool upToDate,
                           double seconds, const CInstrumentUpdate* update)
{
    CBenchTable::Outcome outcome;
    outcome.serial = entry.row->Serial();
    outcome.code = code;
    outcome.upToDate = upToDate;
    outcome.seconds = static_cast<int>(seconds + 0.5);
    outcome.text = text;
    if (update) {
        const ComponentVersion& before = update->OsBefore();
        outcome.before = VersionText(before.version, before.build);
        outcome.beforeVersion = before.version;
        outcome.beforeBuild = before.build;
        if (code == ExitCode::Ok) {
            outcome.afterVersion = upToDate ? before.version : update->CarriedVersion();
            outcome.afterBuild = upToDate ? before.build : update->CarriedBuild();
            outcome.after = VersionText(outcome.afterVersion, outcome.afterBuild);
        }
    }
    entry.outcome = outcome;
    entry.row->End(code, text);
}

void CBenchCommand::OnEnded(CInstrumentUpdate& ended)
{
    const wxString serial = ended.Found().serial;
    Entry& entry = m_entries[serial];
    const CInstrumentUpdate::Result& result = ended.GetResult();
    Record(entry, result.code, result.text, result.upToDate, ended.Seconds(), &ended);
    NoteEndPaths(entry, m_usb->Instruments());
    // Let go from a call of this command's own, not inside the instrument's.
    CallAfter([this, serial] {
        Entry& done = m_entries[serial];
        done.update.reset();
        if (IsFinished())
            return;
        if (m_options.all && AllEnded())
            Close();
        else if (m_options.watch && m_options.count > 0 && Successes() >= m_options.count)
            Close();
    });
}

void CBenchCommand::NoteEndPaths(Entry& entry, const std::vector<FoundInstrument>& found) const
{
    entry.endPaths.clear();
    for (const FoundInstrument& f : found)
        if (f.serial == entry.row->Serial())
            entry.endPaths.push_back(f.path);
}

bool CBenchCommand::AllEnded() const
{
    return std::all_of(m_entries.begin(), m_entries.end(),
                       [](const auto& e) { return !e.second.update && e.second.outcome; });
}

int CBenchCommand::Successes() const
{
    return static_cast<int>(std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) {
        return e.second.outcome && e.second.outcome->code == ExitCode::Ok;
    }));
}

void CBenchCommand::DrawTable()
{
    if (m_style != CBenchRow::Style::Table || m_order.empty())
        return;
    std::vector<CBenchTable::Row> rows;
    rows.reserve(m_order.size());
    for (const wxString& serial : m_order) {
        const Entry& entry = m_entries[serial];
        CBenchTable::Row row;
        row.serial = serial;
        row.text = entry.row->Text();
        row.percent = entry.row->Percent();
        row.seconds = entry.update ? static_cast<int>(entry.update->Seconds())
                                   : (entry.outcome ? entry.outcome->seconds : 0);
        rows.push_back(row);
    }
    m_table.Draw(rows);
}

void CBenchCommand::OnStopSignal(StopKind kind)
{
    std::vector<wxString> writing;
    for (const wxString& serial : m_order) {
        const Entry& entry = m_entries[serial];
        if (entry.update && entry.update->IsWriting())
            writing.push_back(serial);
    }
    const wxString stopped = wxString::Format(
        "Update stopped. The %s stays in its update mode; run the update again to finish it.",
        kProductName);
    const Clock::time_point now = Clock::now();
    const bool second = m_firstStop && now - *m_firstStop <= kSecondStopWithin;
    if (writing.empty() || kind == StopKind::Terminate || second) {
        StopAll(stopped);
        Close(ExitCode::Interrupted);
        return;
    }
    m_firstStop = now;
    wxString which;
    for (const wxString& serial : writing)
        which += (which.empty() ? "" : ", ") + serial;
    const wxString warning = wxString::Format(
        "Updates are running on %s. Stopping now leaves them in their update mode, without an "
        "operating system; they can be updated again. Press Ctrl-C again within 5 seconds to stop.",
        which);
    if (m_style == CBenchRow::Style::Json)
        std::printf("%s\n",
                    CJsonLine().Add("event", "note").Add("text", warning.utf8_string()).Text().c_str());
    else
        std::fprintf(stderr, "%s\n", warning.utf8_string().c_str());
    std::fflush(stdout);
    m_table.Close();
}

void CBenchCommand::StopAll(const wxString& text)
{
    for (const wxString& serial : m_order) {
        Entry& entry = m_entries[serial];
        if (!entry.update)
            continue;
        const bool writing = entry.update->IsWriting();
        entry.update->Stop(ExitCode::Interrupted, writing ? text : wxString("Stopped."),
                           "interrupted");
        Record(entry, ExitCode::Interrupted, entry.update->GetResult().text, false,
               entry.update->Seconds(), entry.update.get());
    }
}

void CBenchCommand::Close(std::optional<ExitCode> code)
{
    if (IsFinished())
        return;
    DrawTable();
    m_table.Close();
    std::vector<CBenchTable::Outcome> outcomes;
    for (const wxString& serial : m_order)
        if (const Entry& entry = m_entries[serial]; entry.outcome)
            outcomes.push_back(*entry.outcome);
    if (!code) {
        const bool allOk = std::all_of(outcomes.begin(), outcomes.end(),
                                       [](const auto& o) { return o.code == ExitCode::Ok; });
        code = allOk ? ExitCode::Ok : ExitCode::Failed;
    }
    if (m_style == CBenchRow::Style::Json) {
        std::string list;
        for (const CBenchTable::Outcome& o : outcomes) {
            list += list.empty() ? "" : ",";
            list += CJsonLine()
                        .Add("serial", o.serial.utf8_string())
                        .Add("result", ExitCodeName(o.code))
                        .Add("code", static_cast<long long>(o.code))
                        .AddRaw("up_to_date", o.upToDate ? "true" : "false")
                        .Add("os_before", Known(o.beforeVersion))
                        .Add("os_before_build", Known(o.beforeBuild))
                        .Add("os_after", Known(o.afterVersion))
                        .Add("os_after_build", Known(o.afterBuild))
                        .Add("seconds", static_cast<long long>(o.seconds))
                        .Add("text", o.text.utf8_string())
                        .Text();
        }
        std::printf("%s\n", CJsonLine()
                                .Add("event", "summary")
                                .Add("code", static_cast<long long>(*code))
                                .Add("result", ExitCodeName(*code))
                                .AddRaw("instruments", "[" + list + "]")
                                .Text()
                                .c_str());
    } else if (!outcomes.empty()) {
        const int columns = IsConsole(stdout) ? ConsoleColumns(stdout) - 1 : 0;
        std::printf("\n%s", CBenchTable::Summary(outcomes, columns).c_str());
    }
    std::fflush(stdout);
    ReleaseUsb();
    Finish(*code);
}
