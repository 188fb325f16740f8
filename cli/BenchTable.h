#pragma once

// The live table of a bench run on a terminal: one row per running
// instrument (serial number, its current text, a bar with percent, seconds
// so far), redrawn in place with cursor-up and erase-line; the row of one
// that has ended is printed once above it, so that the live area holds only
// running rows and fits the screen. Each row is cut to the terminal's width
// so that nothing wraps. And the summary at the end. Every text is shown
// with its control characters made visible.

#include <cstdio>
#include <string>
#include <vector>

#include <wx/string.h>

#include "cli/BenchOutcome.h"

class CBenchTable {
public:
    struct Row {
        wxString serial;
        wxString text;
        int percent = -1;  // none yet
        int seconds = 0;
    };
    using Outcome = BenchOutcome;

    explicit CBenchTable(std::FILE* out);

    // Prints the rows of ended ones once, above, and draws the live rows
    // over the ones drawn before; serialWidth: the serial column's width.
    void Draw(const std::vector<Row>& ended, const std::vector<Row>& live, int serialWidth);
    // Leaves the table as it stands; what follows comes below it.
    void Close();

    // Pads or cuts text to width characters; a cut ends with "…".
    static std::string Column(const std::string& utf8, int width);
    // One row of text cut to columns characters (columns 0: not cut).
    static std::string Fit(const std::string& utf8, int columns);
    static std::string FormatRow(const Row& row, int serialWidth, int columns);
    // The serial column as wide as the widest serial; cut only past the
    // terminal's columns.
    static int SerialWidth(const std::vector<wxString>& serials, int columns);
    // The summary table, with a heading line: each instrument's whole
    // text, wrapped under its row when the line would pass columns.
    static std::string Summary(const std::vector<Outcome>& outcomes, int columns);

private:
    std::FILE* m_out;
    std::size_t m_drawn = 0;  // live lines on the screen
};
