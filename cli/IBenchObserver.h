#pragma once

// What a bench station tells its view: rows taken up, waiting, ended, and
// the station's own notes. The station decides; the view only shows (a
// live table, lines into a pipe, or JSON).

#include <string>

#include <wx/string.h>

#include "cli/BenchOutcome.h"
#include "update/ShownText.h"

class IUpdateObserver;

class IBenchObserver {
public:
    virtual ~IBenchObserver() = default;

    // The row key (a serial number, or a path) is taken up (again) at path,
    // running mode: the follower of its engine's events.
    virtual IUpdateObserver* Taken(const wxString& key, const wxString& name, const std::string& path,
                                   const wxString& mode) = 0;
    // The row key waits, with text, for something other than its engine.
    virtual void Waiting(const wxString& key, const wxString& name, const std::string& path,
                         const CShownText& text) = 0;
    // The row key is gone before it started (it never had an outcome).
    virtual void Dropped(const wxString& key) = 0;
    // The row key's run has ended.
    virtual void Ended(const wxString& key, const BenchOutcome& outcome) = 0;
    // A fact about the whole station: why it ends.
    virtual void Note(const CShownText& text) = 0;
};
