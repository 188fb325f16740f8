#pragma once

// One instrument's update in a command: its port, which follows the
// instrument through its restarts by serial number, the record of updates,
// the engine, and the person's view of it (a follower that the command
// gives). Once the engine is ready it starts the update, as the window's
// button does, and tells the command how the instrument's run ended. The
// commands that update one instrument and those that update many use it
// alike; one instrument's end never touches another's.

#include <chrono>
#include <functional>
#include <memory>

#include <wx/event.h>
#include <wx/string.h>
#include <wx/timer.h>

#include "cli/ExitCode.h"
#include "cli/UsbSession.h"
#include "update/UpdateEvents.h"
#include "update/UpdateObserver.h"

class CContainer;
class CUpdateEngine;
class CUpdateRecord;
namespace Orbo::USB {
class CFactory;
}
namespace Orbo::Port {
class CPortUSB;
class CPortUSBEvent;
class CPortUSBEventEx;
}  // namespace Orbo::Port

class CInstrumentUpdate : public wxEvtHandler, public CUpdateObserverBase {
public:
    struct Settings {
        // The engine's bound on a restart; 0 for none.
        int rebootWaitSeconds = 0;
        // An instrument that reports the carried version and build already
        // is not written.
        bool skipUpToDate = false;
        // How long the instrument, found by a scan, may take to open; 0
        // for kOpenWaitDefault.
        int openWaitSeconds = 0;
    };
    static constexpr int kOpenWaitDefault = 5;

    struct Result {
        ExitCode code = ExitCode::Failed;
        CShownText text;
        bool upToDate = false;
    };

    // Called once, from the event loop (the object's own queued call), when
    // the instrument's update has ended. The command must not delete the
    // object inside it: later, from a call of its own.
    using EndedCall = std::function<void(CInstrumentUpdate&)>;

    // The port is made at once; view (not owned) hears every event of the
    // engine after the record.
    CInstrumentUpdate(Orbo::USB::CFactory* factory, const FoundInstrument& found,
                      const CContainer& container, IUpdateObserver* view, Settings settings,
                      EndedCall ended);
    // Engine first (it unregisters from the port), then the record, then
    // the port (which closes the instrument).
    ~CInstrumentUpdate() override;

    const FoundInstrument& Found() const { return m_found; }
    // The versions the instrument reported before the update (unknown
    // until its versions were read).
    const ComponentVersion& OsBefore() const { return m_osBefore; }
    // The carried version, which a verified instrument now runs.
    int CarriedVersion() const { return m_carriedVersion; }
    int CarriedBuild() const { return m_carriedBuild; }
    // The update itself has started and not yet ended.
    bool IsWriting() const;
    bool HasEnded() const { return m_ended; }
    const Result& GetResult() const { return m_result; }
    // Seconds since the object was made, or until the end.
    double Seconds() const;

    // Checks what the engine does not count as a run's end (a halt while
    // its versions were read); call it now and then.
    void Poll();
    // Ends at once with code and text: the person stopped the update, or
    // the command refuses the instrument. A started run is recorded so.
    void Stop(ExitCode code, const CShownText& text, const char* recordOutcome);

    void InstrumentIdentified(const InstrumentIdentity& instrument) override;
    void ReadyChanged(bool ready) override;
    void RunStarted(int version, int build) override;
    void RunEnded(UpdateOutcome outcome, const CShownText& text) override;

private:
    void OnPortConnected(Orbo::Port::CPortUSBEvent& event);
    void OnInstrumentInUse(Orbo::Port::CPortUSBEventEx& event);
    void OnPortError(Orbo::Port::CPortUSBEvent& event);
    void OnOpenWaitOver(wxTimerEvent& event);
    void StartWhenReady();
    // Ends once; the command hears of it from the event loop.
    void End(ExitCode code, const CShownText& text, bool upToDate = false);
    void ReleaseUsb();

    FoundInstrument m_found;
    const CContainer& m_container;
    IUpdateObserver* m_view;  // not owned
    Settings m_settings;
    EndedCall m_endedCall;
    // Bounds the wait for the port's first open: a found instrument may
    // leave before it.
    wxTimer m_openWait{this};
    std::unique_ptr<Orbo::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateRecord> m_record;
    CUpdateEvents m_events;  // the record, the view and this object
    std::unique_ptr<CUpdateEngine> m_engine;
    ComponentVersion m_osBefore;
    int m_carriedVersion = 0xFFFF;
    int m_carriedBuild = 0xFFFF;
    Result m_result;
    bool m_ready = false;
    bool m_started = false;
    bool m_ended = false;
    std::chrono::steady_clock::time_point m_begin = std::chrono::steady_clock::now();
    std::chrono::steady_clock::time_point m_end;
};
