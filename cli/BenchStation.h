#pragma once

// The bench's decisions, without any output: which instruments to take
// (--all: those connected at the start; --watch: also each one plugged in
// later, once per serial number, and one that failed again once it is
// plugged in again), which to refuse (a serial number already in the bench,
// none at all, two of one, one that another program holds), when to stop
// taking (--count) and to end, and the exit status. Each instrument has its
// own port, record and engine (CInstrumentUpdate); one instrument's end
// touches no other. What happens is told to an IBenchObserver.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/event.h>
#include <wx/string.h>

#include "cli/BenchOutcome.h"
#include "cli/ExitCode.h"

class CContainer;
class CInstrumentUpdate;
class CUsbSession;
class IBenchObserver;
struct FoundInstrument;

class CBenchStation : public wxEvtHandler {
public:
    struct Rules {
        bool watch = false;  // else --all
        int count = 0;       // --watch stops taking after this many are done; 0: never
        bool force = false;  // write those that are up to date too
        int rebootWaitSeconds = 0;
    };
    // Called once, from the event loop, when the station has ended.
    using EndedCall = std::function<void(ExitCode)>;

    CBenchStation(CUsbSession& usb, const CContainer& container, IBenchObserver& view, Rules rules,
                  EndedCall ended);
    ~CBenchStation() override;

    // Every tick of the command: the engines' checks, and now and then a
    // look at the bus.
    void Tick();
    // The serial numbers of the instruments being written now.
    std::vector<wxString> Writing() const;
    // Ends every run that has no outcome yet as stopped (writingText for
    // those being written, earlyText for the others), keeps those reached,
    // and ends the station.
    void StopAll(const CShownText& writingText, const CShownText& earlyText);
    // Every run's outcome, in the order the rows came.
    std::vector<BenchOutcome> Outcomes() const;
    bool HasEnded() const { return m_ended; }

    // What a row says of an instrument that cannot be followed.
    static CShownText NoSerialText(const std::string& path);
    static CShownText SerialInBenchText(const wxString& serial, const std::string& path);
    static CShownText TwinAfterRestartText(const wxString& serial, const std::vector<std::string>& paths);
    static CShownText InUseText();
    static CShownText WaitingForSlotText();

private:
    // One row's place in the run: a serial number's, or a path's for one
    // without a known serial number.
    struct Entry {
        wxString name;    // as the row shows it
        wxString serial;  // empty when none is known
        std::unique_ptr<CInstrumentUpdate> update;  // while it runs
        std::optional<BenchOutcome> outcome;        // of its last run
        bool waiting = false;                       // for a slot, not yet taken up
        // Where the instrument of a running run was last seen.
        std::string path;
        // Others with its serial number that came while it ran: refused,
        // and kept from every port.
        std::vector<std::string> twinPaths;
        // Where instruments of its serial number were when its run ended.
        // One found elsewhere later has been plugged in again.
        std::vector<std::string> endPaths;
    };

    void Discover();
    // A running run's serial number on the bus: its return from a restart,
    // a second instrument with it (refused), or two after a restart.
    void FollowRun(Entry& entry, const std::vector<FoundInstrument>& found);
    void Consider(const FoundInstrument& found, const std::vector<FoundInstrument>& all);
    void Begin(const wxString& key, const FoundInstrument& found);
    void Refuse(const wxString& key, const wxString& name, const std::string& path, const wxString& mode,
                const CShownText& text);
    Entry& Row(const wxString& key, const wxString& name, const wxString& serial);
    void OnEnded(CInstrumentUpdate& ended);
    void Record(const wxString& key, ExitCode code, const CShownText& text, bool upToDate, double seconds,
                const CInstrumentUpdate* update);
    bool Seen(const Entry& entry, const std::string& path) const;
    // --watch --count: enough have been done; none is taken any more.
    bool CountReached() const;
    bool Taking() const;
    void EndWhenDone();
    void End(ExitCode code);

    CUsbSession& m_usb;
    const CContainer& m_container;
    IBenchObserver& m_view;
    Rules m_rules;
    EndedCall m_endedCall;
    std::map<wxString, Entry> m_entries;
    std::vector<wxString> m_order;  // row keys as they came
    bool m_discovering = false;
    bool m_scanned = false;  // the first look at the bus has been taken
    bool m_ended = false;
    int m_ticks = 0;
};
