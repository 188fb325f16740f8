#pragma once

// The engine's reports on a console. On a terminal one line redrawn in
// place (status text, bar, percent, elapsed time); otherwise one plain line
// per status text and per 10 % step; with --json one JSON object per event;
// with --quiet the outcome only. The engine's other events (the carried
// version, the instrument's versions) are not printed; the front end learns
// that an update may start through onReady.

#include <chrono>
#include <cstdio>
#include <functional>
#include <string>

#include <wx/string.h>

#include "cli/ExitCode.h"
#include "update/UpdateObserver.h"

class CConsoleProgress : public CUpdateObserverBase {
public:
    enum class Style { Terminal, Plain, Json, Quiet, QuietJson };

    // Terminal or Plain as standard output is, unless json or quiet.
    static Style StyleFor(bool json, bool quiet);

    CConsoleProgress(Style style, std::FILE* out, std::FILE* err);

    // Called when the engine is ready for an update.
    void SetOnReady(std::function<void()> onReady) { m_onReady = std::move(onReady); }

    // The instrument the update is for.
    void Instrument(const std::string& path, const wxString& product, const wxString& serial,
                    const wxString& mode);
    // A line of the front end's own (not the engine's): a warning or a fact.
    void Note(const CShownText& text);
    // The run's end: the code and the text that says why.
    void Outcome(ExitCode code, const CShownText& text);
    // Redraws the terminal line (its elapsed time).
    void Tick();

    void ReadyChanged(bool ready) override;
    void TextShown(const CShownText& text) override;
    void ProgressChanged(int percent) override;

private:
    void Status(const CShownText& text);
    void Redraw();
    void EndLine();
    void Json(const std::string& line);

    Style m_style;
    std::FILE* m_out;
    std::FILE* m_err;
    std::function<void()> m_onReady;
    CShownText m_lastText;
    int m_percent = -1;
    int m_lastStep = -1;
    bool m_lineOpen = false;  // a terminal line waits to be redrawn
    std::size_t m_lineLength = 0;
    std::chrono::steady_clock::time_point m_start = std::chrono::steady_clock::now();
};
