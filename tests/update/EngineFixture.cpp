/*
 * Drives an update engine against a simulated instrument, using the container resource that the
 * test program carries. StartEngine builds the factory, the port and then the engine, and has the
 * engine validate the container before any update. The waiting methods run the event loop until
 * the engine or the recorded progress reaches a state, or the time limit passes.
 */
#include "EngineFixture.h"

#include "support/EventLoop.h"

namespace EngineTest {

using FennikTest::RunUntil;

Orbo::Platform::ResourceBytes EngineFixture::Container()
{
    const auto bytes = Orbo::Platform::FindResource("BIN", 101);
    if (!bytes)
        ADD_FAILURE() << "the test carries no container (resource BIN 101)";
    return bytes.value_or(Orbo::Platform::ResourceBytes{});
}

// An own copy, which a test can alter without touching the resource.
std::vector<std::uint8_t> EngineFixture::ContainerBytes()
{
    const auto bytes = Container();
    return {bytes.begin(), bytes.end()};
}

TestInstrument& EngineFixture::PlugInstrument(Sim::InstrumentSettings settings)
{
    // A second call destroys the earlier instrument, so references returned before it are no
    // longer valid.
    m_instrument = std::make_unique<TestInstrument>(m_bus, std::move(settings));
    EXPECT_EQ(m_instrument->Plug(), 0) << "the instrument could not plug in";
    return *m_instrument;
}

void EngineFixture::StartEngine()
{
    StartFactory();
    StartPort();
    m_engine = std::make_unique<CUpdateEngine>(&m_progress, m_port.get());
    const auto container = Container();
    ASSERT_TRUE(m_engine->ValidateResource(container.data(),
                                           static_cast<std::uint32_t>(container.size())));
}

bool EngineFixture::WaitReady()
{
    return RunUntil([&] { return m_engine->GetState() == CUpdateEngine::Idle && m_progress.buttonEnabled; },
                    30s);
}

bool EngineFixture::StartUpdate()
{
    const auto container = Container();
    // Clearing it here also means that a later WaitReady passes only once the button has been
    // enabled again.
    m_progress.buttonEnabled = false;  // the window disables it on the press
    return m_engine->StartUpdate(container.data(), static_cast<std::uint32_t>(container.size()));
}

bool EngineFixture::WaitSettled(std::chrono::milliseconds limit)
{
    return RunUntil([&] { return !m_engine->IsBusy(); }, limit);
}

bool EngineFixture::WaitStatus(const wxString& text, std::chrono::milliseconds limit)
{
    return RunUntil([&] { return m_progress.status == text; }, limit);
}

void EngineFixture::FireTimeout(Orbo::Port::CTimeoutHandler& timer)
{
    ASSERT_TRUE(timer.IsRunning()) << "no reply time-out is armed";
    // Stopped first, so that the real expiry cannot follow the one delivered by hand.
    timer.Stop();
    timer.Notify();
}

// The window's order: engine, port, factory; the instrument last.
void EngineFixture::TearDownUsb()
{
    m_engine.reset();
    BusFixture::TearDownUsb();
    m_instrument.reset();
}

}  // namespace EngineTest
