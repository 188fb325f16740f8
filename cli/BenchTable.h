#pragma once

// The live table of a bench run on a terminal: one row per instrument
// (serial number, its current text, a bar with percent, seconds so far),
// redrawn in place with cursor-up and erase-line, each row cut to the
// terminal's width so that nothing wraps. And the summary at the end.

#include <cstdio>
#include <string>
#include <vector>

#include <wx/string.h>

#include "cli/ExitCode.h"

class CBenchTable {
public:
    struct Row {
        wxString serial;
        wxString text;
        int percent = -1;  // none yet
        int seconds = 0;
    };

    // One instrument's line of the summary.
    struct Outcome {
        wxString serial;
        ExitCode code = ExitCode::Failed;
        bool upToDate = false;
        wxString before;  // "3.08 build 5", or empty when unknown
        wxString after;
        int beforeVersion = 0xFFFF, beforeBuild = 0xFFFF;
        int afterVersion = 0xFFFF, afterBuild = 0xFFFF;
        int seconds = 0;
        wxString text;
    };

    explicit CBenchTable(std::FILE* out);

    // Draws rows over the ones drawn before (more rows: the table grows).
    void Draw(const std::vector<Row>& rows);
    // Leaves the table as it stands; what follows comes below it.
    void Close();

    // One row of text cut to columns characters (columns 0: not cut).
    static std::string Fit(const std::string& utf8, int columns);
    static std::string FormatRow(const Row& row, int columns);
    // The summary table, with a heading line; its rows cut to columns.
    static std::string Summary(const std::vector<Outcome>& outcomes, int columns);

private:
    std::FILE* m_out;
    std::size_t m_drawn = 0;  // rows on the screen
};
