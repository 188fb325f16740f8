#pragma once

// The record of updates, written by every front end: it stands between the
// engine and the front end's own IProgress, passes every call on unchanged
// and, while a run goes, writes one line per event to the record file:
//
//   <UTC time, ISO 8601> <front end> start path=... product="..." serial="..."
//       versions="..." container="3.10 build 12"
//   ... status "Sending update..."          (every status text)
//   ... progress 40%                         (in 10 % steps)
//   ... outcome verified "Update completed successfully."
//
// Writing never holds up the update: a line that cannot be written is lost
// (see CRecordLog).

#include <memory>
#include <string>

#include <wx/string.h>

#include "update/Progress.h"
#include "update/UpdateObserver.h"

class CRecordLog;
namespace Orbo::Port {
class CPortUSB;
}

class CUpdateRecord : public IProgress, public IUpdateObserver {
public:
    // shown: the front end's progress (not owned); frontEnd: "window" or
    // "cli"; port: where the instrument's path, product and serial number
    // are read (not owned, may be null).
    CUpdateRecord(IProgress* shown, std::string frontEnd, Orbo::Port::CPortUSB* port,
                  std::unique_ptr<CRecordLog> log);
    ~CUpdateRecord() override;

    // The front end's own observer, told after the record; null for none.
    void SetObserver(IUpdateObserver* next) { m_next = next; }
    // Ends a run that the engine does not end itself (the user stopped it).
    void RecordEnd(const char* outcome, const wxString& text);
    bool IsRunning() const { return m_running; }

    static const char* OutcomeName(UpdateOutcome outcome);

    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetVersionText(const wxString& text) override;
    void EnableUpdateButton(bool enable) override;
    void SetInstrumentInfo(const wxString& text) override;

    void UpdateStarted(int version, int build) override;
    void UpdateEnded(UpdateOutcome outcome) override;

private:
    void Status(const wxString& text);
    void Write(const wxString& event);

    IProgress* m_shown;
    IUpdateObserver* m_next = nullptr;
    std::string m_frontEnd;
    Orbo::Port::CPortUSB* m_port;
    std::unique_ptr<CRecordLog> m_log;
    bool m_running = false;
    int m_lastStep = -1;
    wxString m_lastText;
    // The instrument as the engine last read it on connection.
    wxString m_device;
};
