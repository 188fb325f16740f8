// The window's USB connection in a real toolkit window: the USB layer it
// builds finds devices on a bus folder of the test's own; failures reach the
// status line, and an instrument held by another program brings up the
// "Unable To Contact" box.

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <gtest/gtest.h>
#include <wx/modalhook.h>
#include <wx/msgdlg.h>
#include <wx/stattext.h>
#include <wx/xrc/xmlres.h>

#include "WindowControls.h"
#include "app/ImageTransferFrame.h"
#include "orbo/Application.h"
#include "orbo/port/PortUSBEvents.h"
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
        EXPECT_TRUE(DestroyAndWait(m_frame));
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

// Answers every box as a person who reads slowly: while the first box is
// up, `whileOpen` runs in its place, with the toolkit's events going on as
// they do under a real modal box.
class SlowAnswer : public wxModalDialogHook {
public:
    explicit SlowAnswer(std::function<void()> whileOpen) : m_whileOpen(std::move(whileOpen))
    {
        Register();
    }
    ~SlowAnswer() override { Unregister(); }

    int shown = 0;
    int open = 0;
    int mostOpen = 0;

protected:
    int Enter(wxDialog*) override
    {
        ++shown;
        mostOpen = std::max(mostOpen, ++open);
        if (auto whileOpen = std::exchange(m_whileOpen, nullptr))
            whileOpen();
        --open;
        return wxID_OK;
    }
    void Exit(wxDialog*) override {}

private:
    std::function<void()> m_whileOpen;
};

// A held instrument plugged in again and again reports each time; while
// the box is up, the reports bring no second one.
TEST_F(UsbConnectionTest, ReportsWhileTheUnableToContactBoxIsUpBringNoSecondBox)
{
    m_devices.push_back(std::make_unique<VUsb::CVirtualDevice>(m_bus, 1, "fennik"));
    VUsb::CVirtualDevice& device = *m_devices.back();
    device.SetControlTable(UsbTest::DeviceTable());
    device.SetRefuseOpens(true);  // as while another application holds it
    ASSERT_EQ(device.Plug(), 0);

    constexpr int kReplugs = 4;
    int reports = 0;
    SlowAnswer boxes([&] {
        for (int i = 0; i < kReplugs; ++i) {
            const int before = reports;
            device.Unplug();
            ASSERT_EQ(device.Plug(), 0);
            ASSERT_TRUE(RunUntil([&] { return reports > before; }, 5s));
        }
    });
    OpenWindow();
    m_frame->Bind(Orbo::Port::EVT_PORT_ACCESS_DENIED, [&](Orbo::Port::CPortUSBEventEx& event) {
        ++reports;
        event.Skip();
    });
    ASSERT_TRUE(RunUntil([&] { return boxes.shown == 1 && boxes.open == 0; }, 30s));
    EXPECT_EQ(reports, kReplugs + 1);
    EXPECT_EQ(boxes.shown, 1);
    EXPECT_EQ(boxes.mostOpen, 1);

    // Once it is answered, the next report brings it again.
    device.Unplug();
    ASSERT_EQ(device.Plug(), 0);
    ASSERT_TRUE(RunUntil([&] { return boxes.shown == 2; }, 5s));
    EXPECT_EQ(boxes.mostOpen, 1);
}

// The bus folder deleted under the running window, then made again: the
// failure shows until a device is seen, and then what it replaced.
TEST_F(UsbConnectionTest, TheStatusLineLetsGoOfABusFailureOnceDevicesAreSeen)
{
    ModalAnswer boxes(wxID_OK);
    OpenWindow();
    m_frame->SetStatus("Something else");
    ASSERT_EQ(rmdir(m_bus.c_str()), 0);
    ASSERT_TRUE(RunUntil([&] { return Status() == "BuildDeviceList failed: No such file or directory"; }, 3s));

    ASSERT_EQ(mkdir(m_bus.c_str(), 0700), 0);
    UsbTest::Identity otherModel;  // an arrival the port leaves alone
    otherModel.productId = 46;
    Plug(otherModel, "p46");
    EXPECT_TRUE(RunUntil([&] { return Status() == "Something else"; }, 3s)) << Status();
    EXPECT_TRUE(boxes.Shown().empty());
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
