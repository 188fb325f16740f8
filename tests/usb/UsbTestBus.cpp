/*
 * Builds the answers and frames of a scripted device, brackets each test with a count of threads
 * and descriptors, and records what callbacks deliver. DeviceTable turns an Identity into a
 * control table, which AddDevice gives to a device on the test's bus. SetUp takes the baseline
 * before the test's event loop exists, so TearDown has to end USB objects, devices and loop before
 * it counts again. The recorders guard their lists with a mutex and hand out copies, so a test can
 * look while callbacks still arrive.
 */
#include "UsbTestBus.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <thread>

#include <wx/apptrait.h>

#include "orbo/usb/driver/DriverTypes.h"
#include "orbo/usb/driver/UsbRequests.h"
#include "support/EventLoop.h"
#include "talq/port/Crc16.h"

namespace UsbTest {

namespace Code = Orbo::USB::Driver::ControlCode;
namespace Request = Orbo::USB::Request;
using VUsb::CControlTable;

namespace {

// These indices tie three places together: the descriptor bytes, the answers to the string index
// codes and the string table. The interface's index is not part of the device descriptor.
constexpr uint8_t kManufacturerIndex = 1;
constexpr uint8_t kProductIndex = 2;
constexpr uint8_t kThirdIndex = 3;
constexpr uint8_t kInterfaceIndex = 4;

// Most significant byte first: 22 is appended as 00 00 00 16.
void PutU32(Bytes& out, uint32_t value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(value >> shift));
}

}  // namespace

Bytes DeviceDescriptor(uint16_t productId)
{
    // Two-byte fields go low byte first, unlike those of Frame: product 45 becomes 0x2D, 0x00. The
    // leading 18 is the descriptor's own length, so it must match the number of bytes listed.
    return {18, 1, 0x00, 0x02, 0xFF, 0, 0, 64, 0x0B, 0x2E,
            static_cast<uint8_t>(productId & 0xFF), static_cast<uint8_t>(productId >> 8),
            0x00, 0x01, kManufacturerIndex, kProductIndex, kThirdIndex, 1};
}

CControlTable DeviceTable(const Identity& id)
{
    CControlTable table;
    table.SetCode(Code::GetDriverTag, Bytes(id.driverTag.begin(), id.driverTag.end()));
    table.SetCode(Code::GetManufacturerStringIndex, {kManufacturerIndex});
    table.SetCode(Code::GetProductStringIndex, {kProductIndex});
    table.SetCode(Code::GetThirdStringIndex, {kThirdIndex});
    table.SetCode(Code::GetInterfaceStringIndex, {kInterfaceIndex});
    table.SetCode(Code::GetInterfaceNumber, CControlTable::U16(id.interfaceNumber));
    table.SetRequest(Request::kStandardInDevice, Request::kGetDescriptor,
                     Request::DescriptorValue(Request::kDescriptorDevice), 0,
                     DeviceDescriptor(id.productId));
    table.SetString(kManufacturerIndex, id.manufacturer);
    table.SetString(kProductIndex, id.productName);
    table.SetString(kThirdIndex, id.thirdString);
    table.SetString(kInterfaceIndex, id.interfaceName);
    table.SetRequest(Request::kVendorInDevice, Request::kRequest0Value, 0, 0, CControlTable::U16(id.request0Value));
    table.SetRequest(Request::kVendorInDevice, Request::kHardwareRevision, 0, 0, CControlTable::U16(id.hardwareRevision));
    table.SetRequest(Request::kVendorInDevice, Request::kImageType, 0, 0, CControlTable::U16(id.imageType));
    table.SetRequest(Request::kVendorInDevice, Request::kBuildType, 0, 0, CControlTable::U16(id.buildType));
    table.SetRequest(Request::kVendorInDevice, Request::kOsVersion, 0, 0, CControlTable::U16(id.osVersion));
    table.SetRequest(Request::kVendorInDevice, Request::kOsBuild, 0, 0, CControlTable::U16(id.osBuild));
    table.SetRequest(Request::kVendorInDevice, Request::kMaxMessageSize, 0, 0, CControlTable::U32(id.maxMessageSize));
    // The unit name and the kind are filed under the interface number, the other vendor answers
    // under 0. A test that changes interfaceNumber therefore moves these two requests as well.
    table.SetRequest(Request::kVendorInInterface, Request::kUnitName, 0, id.interfaceNumber, Bytes(id.unitName.begin(), id.unitName.end()));
    table.SetRequest(Request::kVendorInInterface, Request::kKind, 0, id.interfaceNumber, CControlTable::U16(id.kind));
    return table;
}

Bytes Frame(uint32_t protocolId, uint32_t version, uint32_t msgId, const Bytes& body)
{
    Bytes frame;
    // The length counts the whole frame: four 4-byte fields, the body and the 2-byte CRC. A 4-byte
    // body gives 22.
    PutU32(frame, static_cast<uint32_t>(18 + body.size()));
    PutU32(frame, protocolId);
    PutU32(frame, version);
    PutU32(frame, msgId);
    frame.insert(frame.end(), body.begin(), body.end());
    // The CRC covers everything before it, length field included, so it can only be computed once
    // the body is in place. It is appended high byte first.
    const uint16_t crc = Talq::Port::Crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    return frame;
}

void BusTest::SetUp()
{
    // The toolkit makes the descriptors that it keeps for the process on
    // first use of a loop: let that happen before counting.
    wxAppTraits* traits = wxAppConsole::GetInstance()->GetTraits();
    {
        std::unique_ptr<wxEventLoopBase> warmUp(traits->CreateEventLoop());
        wxEventLoopBase* previous = wxEventLoopBase::GetActive();
        wxEventLoopBase::SetActive(warmUp.get());
        FennikTest::RunFor(std::chrono::milliseconds(1));
        // Restored before the scope ends, since the warm-up loop is destroyed there and must not
        // remain the active one.
        wxEventLoopBase::SetActive(previous);
    }
    // Sanitizers start a helper thread of their own with the first thread.
    std::thread([] {}).join();
    // The baseline comes after the warm-up and before the test's own loop, so whatever that loop
    // opens has to be gone by the second count.
    m_before = ProcessResources::Settled(nullptr);
    m_loop.reset(traits->CreateEventLoop());
    m_previousLoop = wxEventLoopBase::GetActive();
    wxEventLoopBase::SetActive(m_loop.get());
}

void BusTest::TearDown()
{
    // The subclass ends its objects while the devices and the active loop still exist.
    TearDownUsb();
    m_devices.clear();
    // Let queued events that own nothing of ours drain.
    FennikTest::RunFor(std::chrono::milliseconds(1));
    // The loop is deactivated before it is deleted, so the toolkit never holds a pointer to a dead
    // loop.
    wxEventLoopBase::SetActive(m_previousLoop);
    m_loop.reset();

    const ProcessResources after = ProcessResources::Settled(&m_before);
    EXPECT_EQ(after.threads, m_before.threads) << "a thread was left running";
    EXPECT_EQ(after.descriptors, m_before.descriptors) << "a descriptor was left open";
}

VUsb::CVirtualDevice& BusTest::AddDevice(int interfaceClass, const std::string& name,
                                         const CControlTable& table)
{
    // Each device has its own allocation, so references returned earlier stay valid when the
    // vector grows.
    m_devices.push_back(std::make_unique<VUsb::CVirtualDevice>(m_bus, interfaceClass, name));
    m_devices.back()->SetControlTable(table);
    return *m_devices.back();
}

// Finds the device by address, and does nothing if it is not in the list. After a match the
// caller's reference is dangling.
void BusTest::RemoveDevice(VUsb::CVirtualDevice& device)
{
    for (auto it = m_devices.begin(); it != m_devices.end(); ++it) {
        if (it->get() == &device) {
            m_devices.erase(it);
            return;
        }
    }
}

std::vector<FactoryRecorder::Notice> FactoryRecorder::Notices() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_notices;
}

size_t FactoryRecorder::Count(char what) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    size_t n = 0;
    for (const Notice& notice : m_notices)
        n += notice.what == what;
    return n;
}

void FactoryRecorder::Add(const Notice& notice)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_notices.push_back(notice);
}

void StreamRecorder::OnInterrupt(const Orbo::USB::USBResult& r, const uint8_t* data, int count)
{
    // Null data is recorded as empty bytes, while count keeps the value that was reported.
    Add({'I', r, data ? Bytes(data, data + count) : Bytes(), count});
}

void StreamRecorder::OnRead(const Orbo::USB::USBResult& r, const uint8_t* data, int count)
{
    Add({'R', r, Bytes(data, data + count), count});
}

void StreamRecorder::OnWrite(const Orbo::USB::USBResult& r, int count, intptr_t tag, int writeId)
{
    // Only writes fill in tag and writeId; other calls keep the defaults 0 and -1.
    Add({'W', r, {}, count, tag, writeId});
}

std::vector<StreamRecorder::Call> StreamRecorder::Calls() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_calls;
}

std::vector<StreamRecorder::Call> StreamRecorder::Calls(char what) const
{
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<Call> calls;
    for (const Call& call : m_calls)
        if (call.what == what)
            calls.push_back(call);
    return calls;
}

size_t StreamRecorder::Count(char what) const
{
    // Takes no lock here: Calls locks the same mutex, which is not recursive.
    return Calls(what).size();
}

void StreamRecorder::Add(Call call)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_calls.push_back(std::move(call));
}

void BulkOutLog::Attach(VUsb::CVirtualDevice& device)
{
    // The handler keeps a pointer to this log, so the log must outlive its use by the device.
    device.SetBulkOutHandler([this](const uint8_t* frame, size_t size) {
        std::unique_lock<std::mutex> lock(m_lock);
        m_frames.emplace_back(frame, frame + size);
        // Frame and reply are copied under the lock because the reply runs without it. The reply
        // may thus call Frames, Hold or SetReply without deadlock, and the frame is already
        // counted by then.
        const Bytes taken = m_frames.back();
        const auto reply = m_reply;
        lock.unlock();
        if (reply)
            reply(taken);
        lock.lock();
        // The hold is checked after the reply, so a Hold made inside the reply already stops the
        // thread at this frame.
        m_released.wait(lock, [this] { return !m_held; });
    });
}

void BulkOutLog::SetReply(std::function<void(const Bytes&)> reply)
{
    std::lock_guard<std::mutex> lock(m_lock);
    m_reply = std::move(reply);
}

void BulkOutLog::Hold()
{
    std::lock_guard<std::mutex> lock(m_lock);
    // Does not keep the next frame out: with one device attached, that frame is logged and
    // answered, then its thread waits. Two frames sent after Hold give one new entry until
    // Release.
    m_held = true;
}

void BulkOutLog::Release()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        // Changed under the lock, so a waiter cannot check the flag, miss the notification and
        // then sleep on.
        m_held = false;
    }
    m_released.notify_all();
}

std::vector<Bytes> BulkOutLog::Frames() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames;
}

size_t BulkOutLog::Count() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_frames.size();
}

}  // namespace UsbTest
