// The window's USB connection in a real toolkit window: the USB layer it
// builds finds devices on a bus folder of the test's own; failures reach the
// status line, and an instrument held by another program brings up the
// "Unable To Contact" box.

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "app/ImageTransferFrame.h"
#include "orbo/Application.h"
#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "sim/vusb/VirtualDevice.h"
#include "support/EventLoop.h"
#include "support/ModalAnswer.h"
#include "support/TempFolder.h"
#include "support/Toolkit.h"
#include "../usb/UsbTestBus.h"

using namespace FennikTest;
using Orbo::USB::Driver::Access;

namespace {

class UsbConnectionTest : public testing::Test {
protected:
    void TearDown() override
    {
        if (m_frame && wxTopLevelWindows.Find(m_frame)) {
            m_frame->Destroy();
            EXPECT_TRUE(RunUntil([&] { return !wxTopLevelWindows.Find(m_frame); }));
        }
        m_devices.clear();
    }

    void OpenWindow()
    {
        m_frame = new CImageTransferFrame("Fennik 5 OS Update", wxDefaultPosition, wxDefaultSize);
        m_frame->Show();
    }

    VUsb::CVirtualDevice& Plug(const UsbTest::Identity& id, const std::string& name)
    {
        m_devices.push_back(std::make_unique<VUsb::CVirtualDevice>(m_bus, 1, name));
        m_devices.back()->SetControlTable(UsbTest::DeviceTable(id));
        m_devices.back()->Plug();
        return *m_devices.back();
    }

    wxString Status() const
    {
        auto* text = dynamic_cast<wxStaticText*>(m_frame->FindWindow(XRCID("ID_STATIC_TEXT")));
        return text ? text->GetLabel() : wxString();
    }

    PrivateBus m_busFolder;
    const std::string m_bus = m_busFolder.Path();
    std::vector<std::unique_ptr<VUsb::CVirtualDevice>> m_devices;
    CImageTransferFrame* m_frame = nullptr;
};

TEST_F(UsbConnectionTest, AnInstrumentHeldAtStartBringsUpTheUnableToContactBox)
{
    auto& device = Plug(UsbTest::Identity(), "fennik");
    Orbo::USB::Driver::CVirtualBusDriver other(m_bus);
    Orbo::USB::Driver::Handle handle = 0;
    ASSERT_EQ(other.Open(device.Path(), Access::Data, handle), 0);

    ModalAnswer boxes(wxID_OK);
    OpenWindow();
    ASSERT_TRUE(RunUntil([&] { return !boxes.Shown().empty(); }, 5s));
    EXPECT_EQ(boxes.Shown()[0].caption, "Unable To Contact Fennik 5");
    EXPECT_EQ(boxes.Shown()[0].message,
              "Unable to contact the Fennik 5 connected to the USB-port. The instrument appears "
              "to be in use by another application.\n\nPlease make sure that you have no other "
              "Tarsel applications running, then re-connect instrument or restart this "
              "application.");
    EXPECT_TRUE(boxes.Shown()[0].style & wxICON_EXCLAMATION);
    EXPECT_TRUE(boxes.Shown()[0].style & wxOK);
    EXPECT_FALSE(boxes.Shown()[0].style & wxCANCEL);
    RunFor(700ms);
    EXPECT_EQ(boxes.Shown().size(), 1u);
    other.Close(handle);
}

TEST_F(UsbConnectionTest, AUsbFailureTextReplacesTheStatusLine)
{
    // A bus folder open to others is refused: every scan fails.
    ASSERT_EQ(chmod(m_bus.c_str(), 0755), 0);
    ModalAnswer boxes(wxID_OK);
    OpenWindow();
    m_frame->SetStatus("Something else");
    ASSERT_TRUE(RunUntil([&] { return Status() != "Something else"; }, 3s));
    EXPECT_EQ(Status(), "BuildDeviceList failed: Operation not permitted");
    EXPECT_TRUE(boxes.Shown().empty());
}

TEST_F(UsbConnectionTest, ADeviceOfAnotherModelIsNeverTakenAndShowsNothing)
{
    UsbTest::Identity otherModel, traceUnit;
    otherModel.productId = 46;
    traceUnit.kind = 1;
    auto& first = Plug(otherModel, "p46");
    auto& second = Plug(traceUnit, "trace");
    ModalAnswer boxes(wxID_OK);
    OpenWindow();
    const wxString before = Status();
    RunFor(800ms);
    EXPECT_EQ(Status(), before);
    EXPECT_TRUE(boxes.Shown().empty());
    EXPECT_FALSE(first.HasHandle(Access::Data));
    EXPECT_FALSE(second.HasHandle(Access::Data));
}

TEST_F(UsbConnectionTest, TheWindowOpensAnInstrumentPluggedInLaterAndLetsGoWhenItCloses)
{
    ModalAnswer boxes(wxID_OK);
    OpenWindow();
    RunFor(400ms);
    // Found through the bus's device-change notice in the window's loop.
    auto& device = Plug(UsbTest::Identity(), "fennik");
    ASSERT_TRUE(RunUntil([&] { return device.HasHandle(Access::Data); }, 3s));
    m_frame->Destroy();
    ASSERT_TRUE(RunUntil([&] { return !wxTopLevelWindows.Find(m_frame); }));
    m_frame = nullptr;
    ASSERT_TRUE(RunUntil([&] { return !device.HasHandle(Access::Data); }, 3s));
    EXPECT_TRUE(boxes.Shown().empty());
}

}  // namespace
