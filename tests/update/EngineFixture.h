#pragma once

// The update engine on the real USB layer (factory, port, manager, virtual
// bus) of a bus folder of the test's own, with the virtual Fennik 5 on the
// same bus and the program's own container. Progress is recorded instead of
// shown.

#include <memory>
#include <string>
#include <vector>

#include "../usb/PortFixture.h"
#include "RecordingProgress.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/TimeoutHandler.h"
#include "sim/instrument/VirtualInstrument.h"
#include "update/UpdateEngine.h"

namespace EngineTest {

using namespace std::chrono_literals;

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
