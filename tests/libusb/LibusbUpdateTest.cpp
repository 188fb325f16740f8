// A whole update of the carried container through the libusb backend: the
// real engine, factory, port and manager against the virtual instrument's
// logic on the emulated device, which reboots twice (unplugged, then plugged
// under a new address) as a real Fennik 5 does.

#include "LibusbFixture.h"

#include <algorithm>

#include <wx/event.h>

#include "EmulatedInstrument.h"
#include "RecordingProgress.h"
#include "orbo/platform/Resource.h"
#include "orbo/port/PortUSB.h"
#include "orbo/usb/DeviceFilter.h"
#include "orbo/usb/Factory.h"
#include "support/EventLoop.h"
#include "update/UpdateEngine.h"

namespace LibusbTest {
namespace {

using FennikTest::RunUntil;

class LibusbUpdateTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestbed();
        m_instrument = std::make_unique<CEmulatedInstrument>(NextBus());
        ASSERT_EQ(m_instrument->Instrument().Plug(), 0);
        // The program's own set-up: the factory picks the driver of the
        // environment, which the test command restricts to libusb.
        m_factory = std::make_unique<Orbo::USB::CFactory>(&m_window, -1);
        m_port = std::make_unique<Orbo::Port::CPortUSB>(m_factory.get(), Orbo::USB::DeviceFilter(45, 0),
                                                        &m_window, false);
        m_engine = std::make_unique<CUpdateEngine>(&m_progress, m_port.get());
    }
    // The window's order: engine, port, factory; the instrument last.
    void TearDown() override
    {
        m_engine.reset();
        m_port.reset();
        m_factory.reset();
        m_instrument.reset();
    }

    static Orbo::Platform::ResourceBytes Container()
    {
        const auto bytes = Orbo::Platform::FindResource("BIN", 101);
        if (!bytes)
            ADD_FAILURE() << "the test carries no container (resource BIN 101)";
        return bytes.value_or(Orbo::Platform::ResourceBytes{});
    }

    std::string Log() const
    {
        std::string text;
        for (const std::string& entry : m_progress.log)
            text += entry + "\n";
        return text;
    }

    wxEvtHandler m_window;
    EngineTest::RecordingProgress m_progress;
    std::unique_ptr<CEmulatedInstrument> m_instrument;
    std::unique_ptr<Orbo::USB::CFactory> m_factory;
    std::unique_ptr<Orbo::Port::CPortUSB> m_port;
    std::unique_ptr<CUpdateEngine> m_engine;
};

TEST_F(LibusbUpdateTest, UpdatesTheEmulatedInstrumentAcrossItsReboots)
{
    const auto container = Container();
    ASSERT_FALSE(container.empty());
    const auto size = static_cast<std::uint32_t>(container.size());
    ASSERT_TRUE(m_engine->ValidateResource(container.data(), size));

    // The version chain over libusb: the instrument's versions, then the
    // button.
    ASSERT_TRUE(RunUntil([&] { return m_engine->GetState() == CUpdateEngine::Idle && m_progress.buttonEnabled; },
                         30s))
        << m_progress.status;
    EXPECT_EQ(m_progress.status.ToStdString(), "Your current OS is v1.20.");

    m_progress.buttonEnabled = false;  // the window disables it on the press
    ASSERT_TRUE(m_engine->StartUpdate(container.data(), size)) << m_progress.status;
    ASSERT_TRUE(RunUntil([&] { return !m_engine->IsBusy(); }, 120s)) << m_progress.status;

    EXPECT_EQ(m_progress.status.ToStdString(), "Update completed successfully.") << Log();
    EXPECT_TRUE(m_progress.verified);
    EXPECT_TRUE(m_progress.SawInOrder({"text: Rebooting to update mode...", "text: Sending update...",
                                       "text: Restarting...", "text: Update completed successfully."}));
    const std::vector<std::uint8_t> flash = m_instrument->Instrument().Flash();
    ASSERT_GE(flash.size(), container.size());
    EXPECT_TRUE(std::equal(container.begin(), container.end(), flash.begin()))
        << "the flash does not hold the container";

    // Both reboots went through the emulated bus: three plugs, the middle
    // one in update mode, and every frame over usbfs.
    const Sim::InstrumentRecord record = m_instrument->Instrument().Record();
    EXPECT_EQ(record.plugs, (std::vector<Sim::Mode>{Sim::Mode::OperatingSystem, Sim::Mode::UpdateMode,
                                                    Sim::Mode::OperatingSystem}));
    EXPECT_EQ(m_instrument->Instrument().CurrentMode(), Sim::Mode::OperatingSystem);
    EXPECT_GE(m_instrument->Device().FramesReceived(), container.size() / 49152);
}

}  // namespace
}  // namespace LibusbTest
