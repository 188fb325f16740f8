#pragma once

// The update engine on the real USB layer (factory, port, manager) with
// the virtual Fennik 5 on a bus of the test's own, and the program's own
// container. Progress is recorded instead of shown. The bus is the virtual
// bus in a folder of the test's own; built with FENNIK_ENGINE_DIRECT, the
// in-process bus (where Unix sockets are missing).

#include <memory>
#include <string>
#include <vector>

#include "RecordingProgress.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/TimeoutHandler.h"
#include "update/UpdateEngine.h"
#ifdef FENNIK_ENGINE_DIRECT
#include "DirectBusTest.h"
#include "sim/direct/DirectInstrument.h"
#else
#include "../usb/PortFixture.h"
#include "sim/instrument/VirtualInstrument.h"
#endif

namespace EngineTest {

using namespace std::chrono_literals;

#ifdef FENNIK_ENGINE_DIRECT
using BusFixture = DirectBusTest;
using TestInstrument = Sim::CDirectInstrument;
#else
using BusFixture = UsbTest::PortTest;
using TestInstrument = Sim::CVirtualInstrument;
#endif

class EngineFixture : public BusFixture {
protected:
    static Orbo::Platform::ResourceBytes Container();
    static std::vector<std::uint8_t> ContainerBytes();

    // The instrument, plugged in on this test's bus.
    TestInstrument& PlugInstrument(Sim::InstrumentSettings settings = {});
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
    std::unique_ptr<TestInstrument> m_instrument;
    std::unique_ptr<CUpdateEngine> m_engine;
};

}  // namespace EngineTest
