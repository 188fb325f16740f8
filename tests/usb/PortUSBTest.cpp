// The USB port over the real factory, manager and streams, against scripted
// devices, with the toolkit's event loop.

#include <map>

#include "PortFixture.h"
#include "orbo/usb/driver/VirtualBusDriver.h"
#include "talq/streams/BitStreamO.h"

namespace UsbTest {
namespace {

using namespace Orbo::Port;
using Orbo::USB::Driver::Access;
using Talq::Port::PortError;

// No device exists when the port is made, so the connection has to come from an arrival that its
// waiting stream takes.
TEST_F(PortTest, ConnectsToTheMatchingDeviceAndTellsItsProtocols)
{
    StartFactory();
    StartPort();
    RecordingProtocol early(m_port.get());
    m_port->RegisterProtocol(&early);
    EXPECT_TRUE(early.log.empty());
    EXPECT_EQ(m_port->GetDeviceInfo(), nullptr);  // waiting

    PlugFennik();
    ASSERT_TRUE(WaitConnected());
    // Comparing the whole log also rules out a second connect or an error on the way.
    EXPECT_EQ(early.log, std::vector<std::string>{"connect"});
    EXPECT_EQ(m_window.Last(EVT_PORT_CONNECTED)->text, "Fennik 5");
    EXPECT_EQ(m_port->GetMaxMessageSize(), 49152u);
    EXPECT_EQ(m_port->GetDeviceInfo()->productId, 45);
    // The stream took the arrival: it went no further down the chain.
    EXPECT_EQ(m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED), 0u);

    // A protocol registered while connected hears it at once.
    RecordingProtocol late(m_port.get(), 2);
    m_port->RegisterProtocol(&late);
    EXPECT_EQ(late.log, std::vector<std::string>{"connect"});
}

// The other way to connect: the device is already identified, so no arrival is left to wait for
// and the port has to find it in the manager's table.
TEST_F(PortTest, APortMadeAfterIdentificationOpensTheDeviceAtOnce)
{
    PlugFennik();
    StartFactory();
    // With no port in the handler chain yet, the arrival goes through to the window.
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED) == 1; }));
    StartPort();
    // No loop has run since the port was made, so the device must have been opened within the
    // constructor. WaitConnected below then waits for the window's event as well.
    EXPECT_TRUE(m_port->IsConnected());
    EXPECT_EQ(m_port->GetMaxMessageSize(), 49152u);
    ASSERT_TRUE(WaitConnected());
}

// A port that follows one instrument by its serial number, made while the
// instrument is present: when it restarts, another of its kind that comes
// first is not taken for it.
TEST_F(PortTest, APortFollowingASerialNumberWaitsForThatInstrument)
{
    Identity mine;
    mine.thirdString = "F5-000001";
    Identity other;
    other.thirdString = "F5-000002";
    VUsb::CVirtualDevice& first = PlugFennik(mine, "mine");
    StartFactory();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED) == 1; }));
    DeviceFilter filter(45, 0);
    filter.serial = "F5-000001";
    StartPort(filter);
    ASSERT_TRUE(WaitConnected());

    first.Unplug();
    ASSERT_TRUE(RunUntil([&] { return !m_port->IsConnected(); }));
    PlugFennik(other, "other");
    // The first arrival was counted before the port existed. The second is the other instrument's,
    // which the port let through to the window because the serial number differs.
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED) >= 2; }));
    EXPECT_FALSE(m_port->IsConnected());

    // The same virtual device comes back with its old serial number, and now the port takes it
    // without being made again.
    first.Plug();
    ASSERT_TRUE(RunUntil([&] { return m_port->IsConnected(); }));
    EXPECT_EQ(m_port->GetDeviceInfo()->thirdString, "F5-000001");
}

TEST_F(PortTest, ReceivedFramesReachTheirProtocolAndSentFramesTheDevice)
{
    auto& device = ConnectFennik();
    RecordingProtocol ctrl(m_port.get());
    m_port->RegisterProtocol(&ctrl);

    const Bytes reply = Frame(7, 0, 1, {0x01, 0x24, 0x00, 0xD0});
    device.SendBulkIn(reply.data(), reply.size());
    ASSERT_TRUE(RunUntil([&] { return ctrl.Count("frame") == 1; }));
    // The body alone is compared: Decode gets a stream that already stands behind the header, and
    // reads header.bodyLength bytes, here four.
    EXPECT_EQ(ctrl.bodies[0], (Bytes{0x01, 0x24, 0x00, 0xD0}));

    // Asynchronous send, tagged with the protocol: OnSent with its id.
    Bytes buffer = Frame(7, 0, 0);
    Talq::CBitStreamO out(buffer.data(), static_cast<uint32_t>(buffer.size() * 8));
    // Positions count bits. The buffer was filled before the stream wrapped it, so the position is
    // moved to the end by hand, as if the whole frame had been written through the stream.
    out.SetPos(static_cast<uint32_t>(buffer.size() * 8));
    const int id = m_port->Send(&ctrl, out);
    EXPECT_GE(id, 0);
    ASSERT_TRUE(RunUntil([&] { return ctrl.Count("sent") == 1; }));
    EXPECT_EQ(ctrl.log.back(), "sent " + std::to_string(id));
    // Synchronous write.
    EXPECT_EQ(m_port->Write(out), 0);
    // Write reuses the same stream, whose position still stands at the end, so the device should
    // receive the identical frame twice, once from Send and once from Write.
    ASSERT_TRUE(RunUntil([&] { return m_log.Count() == 2; }));
    EXPECT_EQ(m_log.Frames()[0], buffer);
    EXPECT_EQ(m_log.Frames()[1], buffer);
    EXPECT_EQ(ctrl.Count("error"), 0u);
}

// Sends five frames that are wrong in different ways, then a good one. Each bad frame must cost
// one error and nothing else.
TEST_F(PortTest, ABadFrameIsReportedAndTheConnectionStays)
{
    auto& device = ConnectFennik();
    RecordingProtocol ctrl(m_port.get());
    m_port->RegisterProtocol(&ctrl);

    Bytes badCrc = Frame(7, 0, 0);
    // Byte 5 lies in the protocol id (bytes 4 to 7), so the id turns from 7 into 0x00010007. The
    // expected error is still the CRC one, which shows that the CRC is checked before the protocol
    // is looked up.
    badCrc[5] ^= 0x01;
    Bytes longer = Frame(7, 0, 0);
    // The length field still gives the size without this extra byte, so the two disagree.
    longer.push_back(0);
    struct Case {
        Bytes frame;
        int code;
        const char* text;
    };
    // In the third case the length field, 5, agrees with the five bytes sent, but a frame without
    // a body already takes 18. The last two frames are well formed and carry ids that nobody
    // registered.
    const std::vector<Case> cases = {
        {badCrc, 2, "Message CRC error"},
        {longer, 3, "Buffer size error"},
        {Bytes{0, 0, 0, 5, 7}, 3, "Buffer size error"},
        {Frame(16, 0, 0), 4, "Unknown protocol"},
        {Frame(0xFFFFFFFF, 0, 0), 4, "Unknown protocol"},
    };
    for (const Case& c : cases) {
        // Errors add up over the cases, so the count is taken before sending and the wait is for
        // exactly one more.
        const size_t errors = m_window.Count(EVT_PORT_ERROR);
        device.SendBulkIn(c.frame.data(), c.frame.size());
        ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_PORT_ERROR) == errors + 1; }));
        EXPECT_EQ(m_window.Last(EVT_PORT_ERROR)->text, c.text);
        // The protocol with id 7 hears about frames addressed to 16 and 0xFFFFFFFF too: errors are
        // not routed by the id in the frame. The trailing 0 is the system error, as no system call
        // failed.
        EXPECT_EQ(ctrl.log.back(), "error " + std::to_string(c.code) + " 0");
    }
    EXPECT_EQ(ctrl.Count("frame"), 0u);
    EXPECT_TRUE(m_port->IsConnected());

    // A good frame straight after the bad ones shows that none of their bytes were left over to
    // spoil the next one.
    const Bytes good = Frame(7, 0, 3);
    device.SendBulkIn(good.data(), good.size());
    ASSERT_TRUE(RunUntil([&] { return ctrl.Count("frame") == 1; }));
}

TEST_F(PortTest, UnplugAndReplugDisconnectThenConnectWithTheNewRecord)
{
    auto& device = ConnectFennik();
    RecordingProtocol ctrl(m_port.get());
    m_port->RegisterProtocol(&ctrl);

    device.Unplug();
    ASSERT_TRUE(RunUntil([&] { return ctrl.Count("disconnect") == 1; }));
    EXPECT_EQ(m_window.Count(EVT_PORT_DISCONNECTED), 1u);
    EXPECT_FALSE(m_port->IsConnected());
    EXPECT_EQ(m_port->GetMaxMessageSize(), 49152u);  // kept while away

    Identity smaller;
    smaller.maxMessageSize = 4096;
    // The table is replaced while the device is away, so the new size of 4096 can only be seen if
    // identification runs afresh after the plug.
    device.SetControlTable(DeviceTable(smaller));
    device.Plug();
    ASSERT_TRUE(RunUntil([&] { return ctrl.Count("connect") == 2; }));
    EXPECT_EQ(ctrl.log, (std::vector<std::string>{"connect", "disconnect", "connect"}));
    EXPECT_EQ(m_port->GetMaxMessageSize(), 4096u);
    EXPECT_TRUE(m_port->IsConnected());
}

TEST_F(PortTest, TheLargestFrameIsNeverMoreThanATransferCarries)
{
    Identity id;
    id.maxMessageSize = 1000000;
    PlugFennik(id);
    StartFactory();
    StartPort();
    ASSERT_TRUE(WaitConnected());
    // The record keeps the size the device claims, while the port lowers its own limit to 49152,
    // the smaller of the two.
    EXPECT_EQ(m_port->GetDeviceInfo()->maxMessageSize, 1000000u);
    EXPECT_EQ(m_port->GetMaxMessageSize(), 49152u);
}

TEST_F(PortTest, AnInstrumentHeldAtPlugInIsDeniedAfterTheRetry)
{
    auto& device = PlugFennik();
    // A second driver on the same bus plays the other application. It opens the device before the
    // factory starts, so identification already finds it held.
    Orbo::USB::Driver::CVirtualBusDriver other(m_bus);
    Orbo::USB::Driver::Handle handle = 0;
    ASSERT_EQ(other.Open(device.Path(), Access::Data, handle), 0);
    StartFactory();
    StartPort();

    // The in-use report comes with identification; the port takes it, and
    // denies only after its retry.
    ASSERT_TRUE(RunUntil([&] { return m_factory->GetManager()->HasDevice(0); }));
    // Handles whatever identification has posted, the in-use report included, before checking that
    // no denial has come yet.
    RunPending();
    EXPECT_EQ(m_window.Count(EVT_PORT_ACCESS_DENIED), 0u) << "denied without a retry";
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_PORT_ACCESS_DENIED) == 1; }));
    EXPECT_EQ(m_window.Last(EVT_PORT_ACCESS_DENIED)->text, "Access denied");
    EXPECT_EQ(m_window.Last(EVT_PORT_ACCESS_DENIED)->slot, 0);
    // One retry only: a retry the first one had scheduled would be due first.
    ASSERT_TRUE(OutwaitTimers(m_portTimings.retryDelay));
    EXPECT_EQ(m_window.Count(EVT_PORT_ACCESS_DENIED), 1u);
    EXPECT_FALSE(m_port->IsConnected());
    other.Close(handle);
}

// Here the device is free during identification and taken afterwards, so it is the port's own
// attempt to open it that meets the other holder.
TEST_F(PortTest, AnInstrumentHeldWhenThePortOpensItIsReportedThenDenied)
{
    auto& device = PlugFennik();
    StartFactory();
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED) == 1; }));
    Orbo::USB::Driver::CVirtualBusDriver other(m_bus);
    Orbo::USB::Driver::Handle handle = 0;
    ASSERT_EQ(other.Open(device.Path(), Access::Data, handle), 0);

    StartPort();
    RecordingProtocol ctrl(m_port.get());
    // No loop runs between the making of the port and this registration, so a report that passes
    // through the loop finds the protocol in place.
    m_port->RegisterProtocol(&ctrl);
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(EVT_PORT_ACCESS_DENIED) == 1; }));
    // The log holds the one error and nothing for the denial, which goes to the window as an event
    // of its own.
    EXPECT_EQ(ctrl.log, (std::vector<std::string>{"error 14 0"}));
    const auto* error = m_window.Last(EVT_PORT_ERROR);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->text, "Device already opened by another application");
    EXPECT_TRUE(m_factory->GetManager()->GetDeviceInfo(0)->inUseByOther);
    EXPECT_FALSE(m_port->IsConnected());
    other.Close(handle);
}

TEST_F(PortTest, AnInUseReportAboutAnotherDeviceIsPassedOn)
{
    ConnectFennik();

    Identity otherModel;
    otherModel.productId = 46;
    auto& second = AddDevice(1, "other", DeviceTable(otherModel));
    second.Plug();
    Orbo::USB::Driver::CVirtualBusDriver other(m_bus);
    Orbo::USB::Driver::Handle handle = 0;
    ASSERT_EQ(other.Open(second.Path(), Access::Data, handle), 0);

    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_IN_USE) == 1; }));
    // The connected Fennik has slot 0, so slot 1 shows that the report is about the second device.
    EXPECT_EQ(m_window.Last(Orbo::USB::EVT_USB_DEVICE_IN_USE)->slot, 1);
    EXPECT_EQ(m_window.Last(Orbo::USB::EVT_USB_DEVICE_IN_USE)->text,
              "Device already opened by another application");
    // A retry the report had scheduled would be due first.
    ASSERT_TRUE(OutwaitTimers(m_portTimings.retryDelay));
    EXPECT_EQ(m_window.Count(EVT_PORT_ACCESS_DENIED), 0u);
    EXPECT_TRUE(m_port->IsConnected());
    other.Close(handle);
}

TEST_F(PortTest, DevicesOfAnotherModelAreNeverTaken)
{
    StartFactory();
    StartPort();
    // One device differs from the default identity in its product number, the other in its kind,
    // so both parts of the filter have to reject on their own.
    Identity product46, traceUnit;
    product46.productId = 46;
    traceUnit.kind = 1;
    AddDevice(1, "p46", DeviceTable(product46)).Plug();
    AddDevice(1, "trace", DeviceTable(traceUnit)).Plug();
    // Two arrivals at the window, the end of the chain, mean that the port consumed neither.
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED) == 2; }));
    RunPending();  // whatever the arrivals set going
    EXPECT_FALSE(m_port->IsConnected());
    EXPECT_EQ(m_window.Count(EVT_PORT_CONNECTED), 0u);
    EXPECT_EQ(m_window.Count(EVT_PORT_ERROR), 0u);
}

TEST_F(PortTest, InterruptFailuresAreReportedAsPortCode21)
{
    auto& device = ConnectFennik();
    RecordingProtocol ctrl(m_port.get());
    m_port->RegisterProtocol(&ctrl);

    const uint8_t packet[16] = {};
    device.SendInterrupt(packet);  // packets themselves are ignored
    device.SendInterruptError(EIO);
    ASSERT_TRUE(RunUntil([&] { return ctrl.Count("error") == 1; }));
    // The system error given to the virtual device comes through unchanged as the second number,
    // and its message ends the text below.
    EXPECT_EQ(ctrl.log.back(), "error 21 " + std::to_string(EIO));
    EXPECT_EQ(m_window.Last(EVT_PORT_ERROR)->text, "Interrupt pipe read failed: Input/output error");
}

TEST_F(PortTest, UnplugDuringAWriteFailsItAndThenDisconnects)
{
    // Whichever comes first, the driver's end of the write or the scan that
    // finds the device gone (at once here), the protocols hear of the
    // failed write before the disconnection.
    auto& device = ConnectFennik();
    RecordingProtocol it(m_port.get(), 2);
    m_port->RegisterProtocol(&it);
    ASSERT_NO_FATAL_FAILURE(StallAWrite(device, it));

    device.Unplug();
    // Released after the unplug: if the device read again while still plugged in, the stalled
    // write could succeed and there would be no failure to report.
    m_log.Release();
    ASSERT_TRUE(RunUntil([&] { return it.Count("disconnect") == 1; }));
    EXPECT_EQ(it.Count("error 20"), 1u);
    // If the ENODEV entry were missing, find would return end(), which is not before "disconnect",
    // so this checks both that it is there and that it comes first.
    EXPECT_LT(std::find(it.log.begin(), it.log.end(), "error 20 " + std::to_string(ENODEV)),
              std::find(it.log.begin(), it.log.end(), "disconnect"));
    ASSERT_NE(m_window.Last(EVT_PORT_ERROR), nullptr);
    EXPECT_EQ(m_window.Last(EVT_PORT_ERROR)->text, "Bulk pipe write failed: No such device");
}

TEST_F(PortTest, AWriteOutstandingAtSuspendFailsBeforeTheDisconnection)
{
    // The manager takes the devices away before the driver has ended the
    // write: it ends it itself, as failed with the device.
    m_timings.syncWriteTimeout = 0ms;  // the closing's wake-up frame to the stalled device
    auto& device = ConnectFennik();
    RecordingProtocol it(m_port.get(), 2);
    m_port->RegisterProtocol(&it);
    ASSERT_NO_FATAL_FAILURE(StallAWrite(device, it));

    // The device stays plugged in and keeps its reading stopped until teardown, so neither an
    // unplug nor a completed transfer can end the write here.
    m_factory->GetManager()->OnSuspend();
    ASSERT_TRUE(RunUntil([&] { return it.Count("disconnect") == 1; }));
    const std::vector<std::string> last(it.log.end() - 2, it.log.end());
    EXPECT_EQ(last,
              (std::vector<std::string>{"error 20 " + std::to_string(ENODEV), "disconnect"}));
    // One write, one error: an end reported by the driver as well must not add another.
    EXPECT_EQ(it.Count("error"), 1u);
    ASSERT_NE(m_window.Last(EVT_PORT_ERROR), nullptr);
    EXPECT_EQ(m_window.Last(EVT_PORT_ERROR)->text, "Bulk pipe write failed: No such device");
}

TEST_F(PortTest, SendingWithoutADeviceFailsWithPortCode20)
{
    StartFactory();
    StartPort();
    RecordingProtocol ctrl(m_port.get());
    m_port->RegisterProtocol(&ctrl);
    Bytes buffer = Frame(7, 0, 0);
    Talq::CBitStreamO out(buffer.data(), static_cast<uint32_t>(buffer.size() * 8));
    out.SetPos(out.GetSize());
    // The two calls signal failure differently: Send returns an id of 0 or more on success and -1
    // here, Write returns 0 on success and 1 here. Both also tell the protocol, though Write is
    // not given one.
    EXPECT_EQ(m_port->Send(&ctrl, out), -1);
    EXPECT_EQ(m_port->Write(out), 1);
    EXPECT_EQ(ctrl.log, (std::vector<std::string>{"error 20 " + std::to_string(ENODEV),
                                                  "error 20 " + std::to_string(ENODEV)}));
}

TEST_F(PortTest, CloseDisconnectsForGoodAndReselectTakesTheNextDevice)
{
    ConnectFennik();
    RecordingProtocol ctrl(m_port.get());
    m_port->RegisterProtocol(&ctrl);

    m_port->Close();
    // Checked without running the loop, so Close has to tell the protocols before it returns.
    EXPECT_EQ(ctrl.log, (std::vector<std::string>{"connect", "disconnect"}));
    EXPECT_FALSE(m_port->IsConnected());

    // Another instrument arrives and is passed on: the port stays closed.
    PlugFennik(Identity(), "second");
    // The first instrument's arrival was consumed by the port's stream, so the count is 1 and not
    // 2.
    ASSERT_TRUE(RunUntil([&] { return m_window.Count(Orbo::USB::EVT_USB_DEVICE_ARRIVED) == 1; }));
    EXPECT_FALSE(m_port->IsConnected());

    // Reselect gives up the first instrument and takes the second one.
    EXPECT_TRUE(m_port->Reselect());
    EXPECT_TRUE(m_port->IsConnected());
    EXPECT_EQ(m_port->GetDeviceInfo()->slot, 1);
    // Slot 0, the instrument given up, is marked as used by another although no other driver has
    // opened it in this test.
    EXPECT_TRUE(m_factory->GetManager()->GetDeviceInfo(0)->inUseByOther);
}

TEST_F(PortTest, APassivePortNeitherWaitsNorReselects)
{
    StartFactory();
    StartPort(DeviceFilter(45, 0), true);
    EXPECT_FALSE(m_port->IsConnected());
    EXPECT_FALSE(m_port->Reselect());
    // Without a stream: a record of zeros, slot 255.
    const Orbo::USB::CUSBDeviceInfo* none = m_port->GetDeviceInfo();
    // This differs from a port that is waiting for a device, whose GetDeviceInfo returns null.
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->slot, 255);
    EXPECT_EQ(none->productId, 0);
    EXPECT_EQ(none->kind, 0);
    EXPECT_TRUE(none->productName.empty());
}

TEST(PortCodeTest, ResultsMapToPortCodesAndBack)
{
    // In these pairs the port code is the result plus 12, so 8 gives 20 and 32 gives 44. The
    // exceptions are 0, which stays 0, 25, which shares 36 with 24, and results from 33 up, which
    // end at 45.
    const std::map<int, int> codes = {{0, 0},   {1, 13},  {2, 14},  {7, 19},  {8, 20},
                                      {9, 21},  {19, 31}, {23, 35}, {24, 36}, {25, 36},
                                      {26, 38}, {32, 44}, {33, 45}, {34, 45}, {99, 45}};
    for (const auto& [result, code] : codes)
        EXPECT_EQ(CPortUSB::PortCodeOfResult(result), code) << result;
    // Going back subtracts 12, but not every pair survives the round trip: 37 gives 24 like 36,
    // and 45 gives 34, so a result of 33 comes back as 34. Code 12, just below the range, gives 34
    // too.
    EXPECT_EQ(CPortUSB::ResultOfPortCode(36), 24);
    EXPECT_EQ(CPortUSB::ResultOfPortCode(37), 24);
    EXPECT_EQ(CPortUSB::ResultOfPortCode(44), 32);
    EXPECT_EQ(CPortUSB::ResultOfPortCode(45), 34);
    EXPECT_EQ(CPortUSB::ResultOfPortCode(12), 34);
}

TEST_F(PortTest, PortErrorTextsCarryTheManagerTexts)
{
    StartFactory();
    StartPort();
    // Keys are a port code and a system error. A system error of 0 adds nothing to the text, any
    // other in the table appends the C library's message after a colon. Code 2 has a text of the
    // port's own, without a manager result behind it.
    const std::map<std::pair<int, int>, wxString> texts = {
        {{45, 0}, "Unknown result"},
        {{13, EACCES}, "Unable to open device: Permission denied"},
        {{14, 0}, "Device already opened by another application"},
        {{20, ENODEV}, "Bulk pipe write failed: No such device"},
        {{31, EIO}, "Unable to create IOCompletionPort: Input/output error"},
        {{36, 0}, "Unknown result"},
        {{2, 0}, "Message CRC error"},
    };
    // The port has no device here, so the texts must not depend on a connection.
    for (const auto& [error, text] : texts)
        EXPECT_EQ(m_port->GetErrorText(PortError{error.first, error.second}), text)
            << error.first;
}

}  // namespace
}  // namespace UsbTest
