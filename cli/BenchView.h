#pragma once

// The bench as the person or the script sees it: the station's events
// turned into a live table on a terminal, one line per event into a pipe,
// or JSON objects (--json), and the closing summary; with --quiet the
// summary only. Notes go to standard error, never drawn over by the table.

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "cli/BenchRow.h"
#include "cli/BenchTable.h"
#include "cli/IBenchObserver.h"

class CBenchView : public IBenchObserver {
public:
    CBenchView(bool json, bool quiet, std::FILE* out, std::FILE* err);
    ~CBenchView() override;

    // Redraws the live table (its seconds), on a terminal.
    void Tick();
    // A warning to the person: on standard error, or with --json a "note"
    // object in the output.
    void Warn(const CShownText& text);
    // The closing summary: every outcome, and the code the command ends with.
    void Summary(const std::vector<BenchOutcome>& outcomes, ExitCode code);

    IUpdateObserver* Taken(const wxString& key, const wxString& name, const std::string& path,
                           const wxString& mode) override;
    void Waiting(const wxString& key, const wxString& name, const std::string& path,
                 const CShownText& text) override;
    void Dropped(const wxString& key) override;
    void Ended(const wxString& key, const BenchOutcome& outcome) override;
    void Note(const CShownText& text) override;

private:
    struct Shown {
        std::unique_ptr<CBenchRow> row;
        std::chrono::steady_clock::time_point begin;
        int seconds = 0;       // at its end
        bool printed = false;  // its ended row is above the live area
    };

    Shown& Place(const wxString& key, const wxString& name);

    bool m_json;
    CBenchRow::Style m_style;
    std::FILE* m_out;
    std::FILE* m_err;
    CBenchTable m_table;
    std::map<wxString, Shown> m_rows;
    std::vector<wxString> m_order;
};
