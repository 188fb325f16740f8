#include "cli/BenchStation.h"

#include <algorithm>

#include "cli/IBenchObserver.h"
#include "cli/InstrumentUpdate.h"
#include "cli/LoopCommand.h"
#include "cli/TerminalText.h"
#include "cli/UsbSession.h"
#include "update/Product.h"

namespace {

constexpr int kDiscoverTicks = 250 / CLoopCommand::kTickMs;

// The key of a row that goes by its path: no serial number, or a second
// one of a serial number already in the bench.
wxString PathKey(const std::string& path)
{
    return "\x1f" + wxString::FromUTF8(path);
}

CShownText VersionText(int version, int build)
{
    if (version == 0xFFFF && build == 0xFFFF)
        return CShownText();
    // TRANSLATORS: an OS version and its build number in the bench's
    // summary, "1.24 build 994".
    return CShownText("%s build %s", {wxString::Format("%d.%02d", version / 100, version % 100),
                                      NumberText(build)});
}

std::vector<std::string> PathsOf(const wxString& serial, const std::vector<FoundInstrument>& found)
{
    std::vector<std::string> paths;
    for (const FoundInstrument& f : found)
        if (f.serial == serial)
            paths.push_back(f.path);
    return paths;
}

}  // namespace

CBenchStation::CBenchStation(CUsbSession& usb, const CContainer& container, IBenchObserver& view,
                             Rules rules, EndedCall ended)
    : m_usb(usb), m_container(container), m_view(view), m_rules(rules), m_endedCall(std::move(ended))
{
}

// Each instrument's update (engine, record, port) before the USB layer,
// which the command lets go after the station.
CBenchStation::~CBenchStation()
{
    for (auto& [key, entry] : m_entries)
        entry.update.reset();
}

CShownText CBenchStation::NoSerialText(const std::string& path)
{
    return CShownText("ERROR: The %s at %s has no serial number; it could not be followed "
                      "through its restarts, so it is not updated here.",
                      {kProductName, wxString::FromUTF8(path)});
}

CShownText CBenchStation::SerialInBenchText(const wxString& serial, const std::string& path)
{
    return CShownText("ERROR: The serial number %s is already being updated (at %s); "
                      "connect only the one to update.",
                      {serial, wxString::FromUTF8(path)});
}

CShownText CBenchStation::TwinAfterRestartText(const wxString& serial,
                                             const std::vector<std::string>& paths)
{
    wxString where;
    for (const std::string& path : paths)
        where += (where.empty() ? "" : ", ") + wxString::FromUTF8(path);
    return CShownText("ERROR: While the %s restarted, another instrument with its serial "
                      "number %s was connected (%s); the update stopped, as the two cannot "
                      "be told apart. Connect only the one to update and update it again.",
                      {kProductName, serial, where});
}

CShownText CBenchStation::InUseText()
{
    return CShownText("ERROR: The %s is in use by another application. Close it and try again.",
                      {kProductName});
}

CShownText CBenchStation::WaitingForSlotText()
{
    return CShownText("Waiting for a free USB slot\xE2\x80\xA6");
}

void CBenchStation::Tick()
{
    ++m_ticks;
    for (auto& [key, entry] : m_entries)
        if (entry.update)
            entry.update->Poll();
    if (m_ended || !m_usb.Scanned() || m_discovering)
        return;
    if (m_scanned && m_ticks % kDiscoverTicks != 0)
        return;
    // After the arrivals that the scan queued: a port made before they are
    // handled would hear its instrument arrive a second time.
    m_discovering = true;
    CallAfter([this] {
        m_discovering = false;
        if (!m_ended)
            Discover();
    });
}

bool CBenchStation::CountReached() const
{
    if (m_rules.count <= 0)
        return false;
    const auto done = std::count_if(m_entries.begin(), m_entries.end(), [](const auto& e) {
        return e.second.outcome && e.second.outcome->code == ExitCode::Ok;
    });
    return done >= m_rules.count;
}

bool CBenchStation::Taking() const
{
    return !m_scanned || (m_rules.watch && !CountReached());
}

CBenchStation::Entry& CBenchStation::Row(const wxString& key, const wxString& name,
                                         const wxString& serial)
{
    Entry& entry = m_entries[key];
    if (std::find(m_order.begin(), m_order.end(), key) == m_order.end()) {
        m_order.push_back(key);
        entry.name = name;
        entry.serial = serial;
    }
    return entry;
}

bool CBenchStation::Seen(const Entry& entry, const std::string& path) const
{
    return std::find(entry.endPaths.begin(), entry.endPaths.end(), path) != entry.endPaths.end();
}

void CBenchStation::Discover()
{
    const bool first = !m_scanned;
    const std::vector<FoundInstrument> found = m_usb.Instruments();
    const std::vector<std::string> waiting = m_usb.WaitingForSlot();
    if (first && !m_rules.watch && found.empty() && m_usb.InUse().empty() && waiting.empty()) {
        m_scanned = true;
        m_view.Note(CShownText("ERROR: No %s found.", {kProductName}));
        End(ExitCode::NoInstrument);
        return;
    }
    // Those taken up before are followed first: a second instrument with a
    // serial number in the bench is refused, not taken for it.
    for (auto& [key, entry] : m_entries)
        FollowRun(entry, found);
    const bool taking = Taking();
    for (const FoundInstrument& f : found)
        Consider(f, found);
    // One that another program holds could not be identified: its row goes
    // by its path.
    for (const std::string& path : m_usb.InUse()) {
        const wxString key = PathKey(path);
        if (!m_entries.count(key) && taking)
            Refuse(key, wxString::FromUTF8(path), path, CUsbSession::ModeName(0), InUseText());
    }
    // One with no slot yet: shown as waiting, taken up when a slot frees.
    for (const std::string& path : waiting) {
        const wxString key = PathKey(path);
        if (m_entries.count(key) || !taking)
            continue;
        Entry& entry = Row(key, wxString::FromUTF8(path), wxString());
        entry.waiting = true;
        entry.path = path;
        m_view.Waiting(key, entry.name, path, WaitingForSlotText());
    }
    // One that waited and has left before it had a slot.
    std::vector<wxString> gone;
    for (const auto& [key, entry] : m_entries)
        if (entry.waiting && std::find(waiting.begin(), waiting.end(), entry.path) == waiting.end())
            gone.push_back(key);
    for (const wxString& key : gone) {
        m_entries.erase(key);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
        m_view.Dropped(key);
    }
    m_scanned = true;
    EndWhenDone();
}

void CBenchStation::FollowRun(Entry& entry, const std::vector<FoundInstrument>& found)
{
    if (!entry.update || entry.update->HasEnded() || entry.serial.empty())
        return;
    std::vector<const FoundInstrument*> same;
    for (const FoundInstrument& f : found)
        if (f.serial == entry.serial)
            same.push_back(&f);
    const auto has = [](const std::vector<std::string>& paths, const std::string& path) {
        return std::find(paths.begin(), paths.end(), path) != paths.end();
    };
    // A second one that has left again is no longer in the way.
    std::vector<std::string> twins;
    for (const FoundInstrument* f : same)
        if (has(entry.twinPaths, f->path))
            twins.push_back(f->path);
    entry.twinPaths = twins;
    const bool here = std::any_of(same.begin(), same.end(),
                                  [&](const FoundInstrument* f) { return f->path == entry.path; });
    if (here) {
        // Plugged while it runs: refused, and kept from its port, which
        // would take it for the instrument when that restarts.
        for (const FoundInstrument* f : same) {
            if (f->path == entry.path || has(entry.twinPaths, f->path))
                continue;
            m_usb.Fence(f->slot);
            entry.twinPaths.push_back(f->path);
            const wxString key = PathKey(f->path);
            if (!m_entries.count(key))
                Refuse(key, entry.serial, f->path, CUsbSession::ModeName(f->imageType),
                       SerialInBenchText(entry.serial, entry.path));
        }
        return;
    }
    // Away (restarting): what comes with its serial number is its return,
    // unless two come, which cannot be told apart.
    std::vector<std::string> fresh;
    for (const FoundInstrument* f : same)
        if (!has(entry.twinPaths, f->path))
            fresh.push_back(f->path);
    if (fresh.size() > 1)
        entry.update->Stop(ExitCode::Failed, TwinAfterRestartText(entry.serial, fresh), "failed");
    else if (fresh.size() == 1)
        entry.path = fresh.front();
}

void CBenchStation::Consider(const FoundInstrument& f, const std::vector<FoundInstrument>& all)
{
    // One that waited for a slot has one now: taken up under its serial
    // number (--all: it was connected at the start).
    const auto waited = m_entries.find(PathKey(f.path));
    const bool wasWaiting = waited != m_entries.end() && waited->second.waiting;
    if (wasWaiting) {
        const wxString key = waited->first;
        m_entries.erase(waited);
        m_order.erase(std::remove(m_order.begin(), m_order.end(), key), m_order.end());
        m_view.Dropped(key);
    }
    const bool taking = Taking() || (wasWaiting && !m_rules.watch);
    // The port follows an instrument through its restarts by serial number:
    // without one it could not be followed.
    if (IsBlankSerial(f.serial)) {
        const wxString key = PathKey(f.path);
        if (m_entries.count(key) || !taking)
            return;
        Refuse(key, wxString::FromUTF8(f.path), f.path, CUsbSession::ModeName(f.imageType),
               NoSerialText(f.path));
        return;
    }
    if (const auto known = m_entries.find(f.serial); known != m_entries.end()) {
        // Once per serial number; one that failed again once it has been
        // plugged in again. A running one is followed by FollowRun.
        const Entry& entry = known->second;
        const bool done = entry.outcome && entry.outcome->code == ExitCode::Ok;
        if (entry.update || done || Seen(entry, f.path))
            return;
    }
    if (!taking)
        return;
    const std::vector<std::string> twins = PathsOf(f.serial, all);
    if (twins.size() > 1) {
        const auto twin = std::find_if(all.begin(), all.end(), [&](const FoundInstrument& g) {
            return g.slot != f.slot && g.serial == f.serial;
        });
        Refuse(f.serial, f.serial, f.path, CUsbSession::ModeName(f.imageType),
               CUsbSession::SameSerialText(f, *twin));
        m_entries[f.serial].endPaths = twins;
        return;
    }
    Begin(f.serial, f);
}

void CBenchStation::Begin(const wxString& key, const FoundInstrument& found)
{
    Entry& entry = Row(key, found.serial, found.serial);
    entry.serial = found.serial;
    entry.outcome.reset();
    entry.path = found.path;
    entry.twinPaths.clear();
    entry.endPaths.clear();
    IUpdateObserver* follower =
        m_view.Taken(key, entry.name, found.path, CUsbSession::ModeName(found.imageType));
    CInstrumentUpdate::Settings settings;
    settings.rebootWaitSeconds = m_rules.rebootWaitSeconds;
    settings.skipUpToDate = !m_rules.force;
    entry.update = std::make_unique<CInstrumentUpdate>(
        m_usb.Factory(), found, m_container, follower, settings,
        [this](CInstrumentUpdate& ended) { OnEnded(ended); });
}

void CBenchStation::Refuse(const wxString& key, const wxString& name, const std::string& path,
                           const wxString& mode, const CShownText& text)
{
    Entry& entry = Row(key, name, wxString());
    entry.outcome.reset();
    entry.path = path;
    if (entry.endPaths.empty())
        entry.endPaths.push_back(path);
    m_view.Taken(key, entry.name, path, mode);
    Record(key, ExitCode::Failed, text, false, 0, nullptr);
}

void CBenchStation::Record(const wxString& key, ExitCode code, const CShownText& text, bool upToDate,
                           double seconds, const CInstrumentUpdate* update)
{
    Entry& entry = m_entries[key];
    BenchOutcome outcome;
    outcome.serial = entry.name;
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
    m_view.Ended(key, outcome);
}

void CBenchStation::OnEnded(CInstrumentUpdate& ended)
{
    const auto it = std::find_if(m_entries.begin(), m_entries.end(),
                                 [&](const auto& e) { return e.second.update.get() == &ended; });
    if (it == m_entries.end())
        return;
    const wxString key = it->first;
    Entry& entry = it->second;
    // A stop may have recorded it already, with the outcome it had.
    if (!entry.outcome) {
        const CInstrumentUpdate::Result& result = ended.GetResult();
        Record(key, result.code, result.text, result.upToDate, ended.Seconds(), &ended);
    }
    entry.endPaths = PathsOf(entry.serial, m_usb.Instruments());
    // Let go from a call of the station's own, not inside the instrument's.
    CallAfter([this, key] {
        const auto done = m_entries.find(key);
        if (done != m_entries.end())
            done->second.update.reset();
        EndWhenDone();
    });
}

std::vector<wxString> CBenchStation::Writing() const
{
    std::vector<wxString> writing;
    for (const wxString& key : m_order) {
        const Entry& entry = m_entries.at(key);
        if (entry.update && entry.update->IsWriting())
            writing.push_back(entry.name);
    }
    return writing;
}

void CBenchStation::StopAll(const CShownText& writingText, const CShownText& earlyText)
{
    for (const wxString& key : m_order) {
        Entry& entry = m_entries[key];
        // An outcome reached before the stop stands.
        if (!entry.update || entry.outcome)
            continue;
        CInstrumentUpdate& update = *entry.update;
        if (update.HasEnded()) {
            const CInstrumentUpdate::Result& result = update.GetResult();
            Record(key, result.code, result.text, result.upToDate, update.Seconds(), &update);
            continue;
        }
        update.Stop(ExitCode::Interrupted, update.IsWriting() ? writingText : earlyText,
                    "interrupted");
        Record(key, ExitCode::Interrupted, update.GetResult().text, false, update.Seconds(), &update);
    }
    End(ExitCode::Interrupted);
}

std::vector<BenchOutcome> CBenchStation::Outcomes() const
{
    std::vector<BenchOutcome> outcomes;
    for (const wxString& key : m_order)
        if (const Entry& entry = m_entries.at(key); entry.outcome)
            outcomes.push_back(*entry.outcome);
    return outcomes;
}

void CBenchStation::EndWhenDone()
{
    if (m_ended || !m_scanned)
        return;
    // One that waits for a slot has not started: once --count is reached
    // it is not waited for.
    const bool counted = m_rules.watch && CountReached();
    const bool busy = std::any_of(m_entries.begin(), m_entries.end(), [&](const auto& e) {
        return e.second.update || (e.second.waiting && !counted);
    });
    if (busy)
        return;
    // --all: every one taken has its outcome; --watch --count: enough are
    // done, and every one that had started has its outcome too.
    if (!m_rules.watch || CountReached()) {
        const std::vector<BenchOutcome> outcomes = Outcomes();
        const bool allOk = std::all_of(outcomes.begin(), outcomes.end(),
                                       [](const BenchOutcome& o) { return o.code == ExitCode::Ok; });
        End(allOk ? ExitCode::Ok : ExitCode::Failed);
    }
}

void CBenchStation::End(ExitCode code)
{
    if (m_ended)
        return;
    m_ended = true;
    if (m_endedCall)
        m_endedCall(code);
}
