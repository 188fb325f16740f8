#pragma once

// The update engine on the real USB layer (factory, port, manager, virtual
// bus) of a bus folder of the test's own, with the virtual Fennik 5 on the
// same bus and the program's own container. Progress is recorded instead of
// shown.

#include <memory>
#include <string>
#include <vector>

#include "../usb/PortFixture.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/TimeoutHandler.h"
#include "sim/instrument/VirtualInstrument.h"
#include "update/Progress.h"
#include "update/UpdateEngine.h"

namespace EngineTest {

using namespace std::chrono_literals;

// Every report, in order, as "<what>: <value>".
class RecordingProgress : public IProgress {
public:
    void SetProgress(int percent) override;
    void ShowMessage(const wxString& text) override;
    void SetStatus(const wxString& text) override;
    void SetVersionText(const wxString& text) override;
    void EnableUpdateButton(bool enable) override;
    void SetInstrumentInfo(const wxString& text) override;

    // The status line as the window would show it.
    wxString status;
    wxString version;
    wxString instrumentInfo;
    bool buttonEnabled = false;
    std::vector<int> percents;
    std::vector<std::string> log;

    bool Saw(const std::string& entry) const;
    // Whether the entries appear in this order (others may come between).
    bool SawInOrder(const std::vector<std::string>& entries) const;
};

class EngineFixture : public UsbTest::PortTest {
protected:
    static Orbo::Platform::ResourceBytes Container();
    static std::vector<std::uint8_t> ContainerBytes();

    // The instrument, plugged in on this test's bus.
    Sim::CVirtualInstrument& PlugInstrument(Sim::InstrumentSettings settings = {});
    // Factory, port and an engine that has validated the container.
    void StartEngine();
    // The version chain has run: the engine is idle with the button on.
    bool WaitReady();
    // Starts an update with the carried container, as the button does.
    bool StartUpdate();
    // The engine is no longer busy (done or halted).
    bool WaitSettled(std::chrono::milliseconds limit = 120s);
    bool WaitStatus(const wxString& text, std::chrono::milliseconds limit = 120s);
    // Runs a reply time-out out now, as if its 60 s had passed.
    static void FireTimeout(Orbo::Port::CTimeoutHandler& timer);

    void TearDownUsb() override;

    RecordingProgress m_progress;
    bool m_done = false;
    std::unique_ptr<Sim::CVirtualInstrument> m_instrument;
    std::unique_ptr<CUpdateEngine> m_engine;
};

}  // namespace EngineTest
