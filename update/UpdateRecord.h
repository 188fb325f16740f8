#pragma once

// The record of updates, kept by every front end: one of the engine's
// followers, it writes one line per event of a run to the record file. Every
// line names the instrument's serial number and the run, so that runs of
// several instruments (or programs) in one file can be told apart:
//
//   <UTC time, ISO 8601> <front end> run=<id> serial="F5-000123" start
//       path="..." product="..." versions="..." container="3.10 build 12"
//   ... run=<id> serial="..." status "Sending update..."   (every text)
//   ... run=<id> serial="..." progress 40%                 (in 10 % steps)
//   ... run=<id> serial="..." detail "CtrlProtocol::OnError ..." (behind a text)
//   ... run=<id> serial="..." outcome verified "Update completed successfully."
//
// A run that ends before its start (the versions were never read) still
// leaves its start, its last text and its outcome. Writing never holds up
// the update: lines are queued for the record's own writer, and a line that
// cannot be written is lost (see CRecordLog).

#include <memory>
#include <string>

#include <wx/string.h>

#include "update/UpdateObserver.h"

class CRecordLog;

class CUpdateRecord : public CUpdateObserverBase {
public:
    // frontEnd: "window" or "cli".
    CUpdateRecord(std::string frontEnd, std::unique_ptr<CRecordLog> log);
    ~CUpdateRecord() override;

    // Ends a run that the engine does not end itself (the user stopped it).
    void RecordEnd(const char* outcome, const wxString& text);
    bool IsRunning() const { return m_running; }

    static const char* OutcomeName(UpdateOutcome outcome);
    // The serial="..." field of a record line, as log --serial looks for it.
    static std::string SerialField(const wxString& serial);

    void ContainerAccepted(int version, int build) override;
    void InstrumentIdentified(const InstrumentIdentity& instrument) override;
    void TextShown(const CShownText& text) override;
    void DetailNoted(const wxString& detail) override;
    void ProgressChanged(int percent) override;
    void RunStarted(int version, int build) override;
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override;

private:
    // Durable lines are put on the disk by the record's writer.
    void Write(const wxString& event, bool durable = false);
    void BeginRun(int version, int build);

    std::string m_frontEnd;
    std::unique_ptr<CRecordLog> m_log;
    bool m_running = false;
    int m_lastStep = -1;
    CShownText m_lastText;
    wxString m_detail;  // noted before the run's start line
    wxString m_runId;
    wxString m_serial;
    int m_carriedVersion = 0xFFFF;
    int m_carriedBuild = 0xFFFF;
    // The instrument as the engine last identified it.
    wxString m_device;
};
