// The program's window under the emulation: with only the libusb backend,
// it finds the emulated instrument, reads its versions and offers the
// update, as it would with a real Fennik 5 plugged in.

#include <gtest/gtest.h>
#include <wx/button.h>

#include "../app/WindowControls.h"
#include "EmulatedInstrument.h"
#include "LibusbFixture.h"
#include "app/ImageTransferFrame.h"
#include "support/EventLoop.h"
#include "support/ModalAnswer.h"

namespace LibusbTest {
namespace {

using namespace FennikTest;

class LibusbWindowTest : public testing::Test {
protected:
    void SetUp() override
    {
        EnsureTestbed();
        m_instrument = std::make_unique<CEmulatedInstrument>(NextBus());
        m_frame = new CImageTransferFrame("Fennik 5 OS Update", wxDefaultPosition, wxDefaultSize);
        ASSERT_TRUE(ShowAndWait(*m_frame));
    }

    void TearDown() override
    {
        EXPECT_TRUE(DestroyAndWait(m_frame));
        m_instrument.reset();
    }

    std::unique_ptr<CEmulatedInstrument> m_instrument;
    CImageTransferFrame* m_frame = nullptr;
};

TEST_F(LibusbWindowTest, ShowsTheVersionsOfAnInstrumentPluggedInAfterStart)
{
    // With real USB in use the window may ask to install the permission
    // rule; the answer here is no, as a user who already has it would give.
    ModalAnswer no(wxID_NO);
    EXPECT_FALSE(UpdateButton(*m_frame)->IsEnabled());

    ASSERT_EQ(m_instrument->Instrument().Plug(), 0);
    ASSERT_TRUE(RunUntil([&] { return UpdateButton(*m_frame)->IsEnabled(); }, 30s)) << StatusText(*m_frame);
    EXPECT_EQ(StatusText(*m_frame), "Your current OS is v1.20.");
    EXPECT_GT(m_instrument->Device().FramesReceived(), 0u) << "the versions did not come over usbfs";

    // Unplugged, the window lets go of it.
    m_instrument->Instrument().Unplug();
    ASSERT_TRUE(RunUntil([&] { return !UpdateButton(*m_frame)->IsEnabled(); }, 10s));
}

}  // namespace
}  // namespace LibusbTest
