#pragma once

// fennik5-cli update --all and --watch: several instruments at once, in one
// process that owns the bus. Each instrument has its own port, record and
// engine (CInstrumentUpdate) and its own row; one instrument's failure,
// pull or time-out ends its row only. --all takes the instruments connected
// at the start; --watch also each one plugged in later, once per serial
// number, and tries one that failed again when it is plugged in again.

#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "cli/BenchRow.h"
#include "cli/BenchTable.h"
#include "cli/LoopCommand.h"
#include "cli/Options.h"
#include "cli/StopSignal.h"
#include "update/Container.h"

class CInstrumentUpdate;
class CUsbSession;
struct FoundInstrument;
namespace Orbo::Platform {
class SleepInhibitor;
}

class CBenchCommand : public CLoopCommand {
public:
    explicit CBenchCommand(const Options& options);
    ~CBenchCommand() override;

protected:
    void Start() override;
    void OnTick() override;

private:
    // One serial number's place in the run.
    struct Entry {
        std::unique_ptr<CBenchRow> row;
        std::unique_ptr<CInstrumentUpdate> update;  // while it runs
        std::optional<CBenchTable::Outcome> outcome;  // its last end
        // Where instruments of its serial number were when its run ended
        // (none: gone). One found elsewhere later has been plugged in
        // again, and one that failed is tried again.
        std::vector<std::string> endPaths;
    };

    bool LoadContainer();
    // The instruments on the bus now: new ones are taken up.
    void Discover();
    void Begin(const FoundInstrument& found);
    void Refuse(const FoundInstrument& found, const wxString& text);
    void OnEnded(CInstrumentUpdate& ended);
    // Notes where the serial number's instruments are now.
    void NoteEndPaths(Entry& entry, const std::vector<FoundInstrument>& found) const;
    void Record(Entry& entry, ExitCode code, const wxString& text, bool upToDate, double seconds,
                const CInstrumentUpdate* update);
    void OnStopSignal(StopKind kind);
    void StopAll(const wxString& text);
    void DrawTable();
    bool AllEnded() const;
    int Successes() const;
    // Prints the summary and ends with code.
    void Close(std::optional<ExitCode> code = std::nullopt);
    void ReleaseUsb();

    Options m_options;
    CBenchRow::Style m_style;
    CBenchTable m_table;
    CContainer m_container;
    std::unique_ptr<CStopSignal> m_stop;
    std::unique_ptr<CUsbSession> m_usb;
    std::unique_ptr<Orbo::Platform::SleepInhibitor> m_awake;
    std::map<wxString, Entry> m_entries;
    std::vector<wxString> m_order;  // serial numbers as they came
    std::optional<std::chrono::steady_clock::time_point> m_firstStop;
    bool m_discovering = false;
    bool m_scanned = false;  // the first look at the bus has been taken
    int m_ticks = 0;
};
