/*
 * Gives each test its own active event loop and builds the USB objects on the in-process bus.
 * StartFactory must come before StartPort, which hands the factory's pointer to the port. Teardown
 * runs the other way: the USB objects go first, then waiting events are run, and only then is the
 * previous loop restored.
 */
#include "DirectBusTest.h"

#include <chrono>

#include <wx/apptrait.h>

#include "support/EventLoop.h"

namespace EngineTest {

void DirectBusTest::SetUp()
{
    m_loop.reset(wxAppConsole::GetInstance()->GetTraits()->CreateEventLoop());
    m_previousLoop = wxEventLoopBase::GetActive();
    wxEventLoopBase::SetActive(m_loop.get());
}

void DirectBusTest::TearDown()
{
    TearDownUsb();
    // Let queued events that own nothing of ours drain.
    FennikTest::RunFor(std::chrono::milliseconds(1));
    wxEventLoopBase::SetActive(m_previousLoop);
    m_loop.reset();
}

void DirectBusTest::TearDownUsb()
{
    // The port was given a plain pointer to the factory, so it has to go first.
    m_port.reset();
    m_factory.reset();
}

void DirectBusTest::StartFactory()
{
    m_factory = std::make_unique<Orbo::USB::CFactory>(&m_window, -1, m_bus.CreateDriver(), m_timings);
}

void DirectBusTest::StartPort(const Orbo::USB::DeviceFilter& filter)
{
    m_port = std::make_unique<Orbo::Port::CPortUSB>(m_factory.get(), filter, &m_window, false, m_portTimings);
}

}  // namespace EngineTest
