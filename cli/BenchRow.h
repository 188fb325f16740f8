#pragma once

// One instrument of a bench run as the person sees it: a follower of its
// engine that keeps the row of the live table (its text and percent) or,
// off a terminal, writes one line per event, each beginning with the
// instrument's serial number (with --json, an object that names it); with
// --quiet nothing (the summary says it all). The device's own texts reach a
// pipe with their control characters made visible.

#include <cstdio>
#include <string>

#include <wx/string.h>

#include "cli/ExitCode.h"
#include "cli/JsonLine.h"
#include "update/UpdateObserver.h"

class CBenchRow : public CUpdateObserverBase {
public:
    enum class Style { Table, Lines, Json, Silent };

    CBenchRow(Style style, wxString serial, std::FILE* out);

    const wxString& Serial() const { return m_serial; }
    const CShownText& Text() const { return m_text; }
    int Percent() const { return m_percent; }
    bool HasEnded() const { return m_ended; }

    // The instrument is taken up (again): its path and mode.
    void Begin(const std::string& path, const wxString& mode);
    // It waits, with text, for something other than its engine.
    void Wait(const std::string& path, const CShownText& text);
    // Its run has ended with code and text; the row keeps the text.
    void End(ExitCode code, const CShownText& text);

    void TextShown(const CShownText& text) override;
    void ProgressChanged(int percent) override;

private:
    void Line(const std::string& text);
    // A JSON object of the event that names the instrument.
    CJsonLine Object(const char* event) const;
    void Json(const CJsonLine& line);
    // The event as the style has it: line into a pipe (none: nothing), json
    // with --json, nothing for the table, which draws the row's state.
    void Tell(const std::string* line, const CJsonLine& json);

    Style m_style;
    wxString m_serial;
    std::FILE* m_out;
    CShownText m_text;
    int m_percent = -1;
    int m_lastStep = -1;
    bool m_ended = false;
};
