#pragma once

// What the USB layer's tests share: a private bus folder per test, the
// control table of a Fennik 5 and of other devices, recorders of the
// manager's callbacks, and the check that a test leaves no thread or
// descriptor behind.

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <wx/evtloop.h>

#include "TestTimings.h"

#include "orbo/usb/IFactoryCallback.h"
#include "orbo/usb/IStreamCallback.h"
#include "orbo/usb/USBResult.h"
#include "sim/vusb/ControlTable.h"
#include "sim/vusb/VirtualDevice.h"
#include "support/ProcessResources.h"
#include "support/TempFolder.h"

namespace UsbTest {

using VUsb::Bytes;

// What a scripted device reports about itself.
struct Identity {
    uint16_t productId = 45;
    uint16_t kind = 0;
    uint32_t maxMessageSize = 49152;
    std::string manufacturer = "Korvel";
    std::string productName = "Fennik 5";
    std::string interfaceName = "Fennik 5 Control";
    std::string thirdString = "F5-000123";
    std::string unitName = "Fennik 5 Main Unit";
    std::string driverTag = "KORVLUSB 3.02_4";
    uint16_t interfaceNumber = 0;
    uint16_t osVersion = 312;
    uint16_t osBuild = 208;
    uint16_t imageType = 0;
    uint16_t buildType = 0;
    uint16_t hardwareRevision = 3;
    uint16_t request0Value = 0x0101;
};

// Every answer of identification, as a Fennik 5 gives them.
VUsb::CControlTable DeviceTable(const Identity& id = Identity());

// The 18-byte device descriptor with idVendor 0x2E0B.
Bytes DeviceDescriptor(uint16_t productId);

// A frame with a correct length and CRC-16.
Bytes Frame(uint32_t protocolId, uint32_t version, uint32_t msgId, const Bytes& body = {});


using FennikTest::ProcessResources;

// A bus folder of the test's own (mkdtemp, mode 0700), removed at the end,
// and the check that every thread and descriptor made during the test has
// gone again.
class BusTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A device on this test's bus; deleted at the end of the test (before
    // the resource check), unless the test deletes it first.
    VUsb::CVirtualDevice& AddDevice(int interfaceClass, const std::string& name,
                                    const VUsb::CControlTable& table = DeviceTable());
    void RemoveDevice(VUsb::CVirtualDevice& device);

    // Subclasses end here what they made (managers, factories, ports)
    // before the devices go and the resources are counted.
    virtual void TearDownUsb() {}

    FennikTest::TempFolder m_busFolder{"usbtest"};
    const std::string m_bus = m_busFolder.Path();
    std::vector<std::unique_ptr<VUsb::CVirtualDevice>> m_devices;

private:
    ProcessResources m_before;
    // The loop the test runs, made active while the test lives: the
    // toolkit's descriptors of a loop must be gone before it shuts down.
    std::unique_ptr<wxEventLoopBase> m_loop;
    wxEventLoopBase* m_previousLoop = nullptr;
};

// Records the manager's device notices. The GUI thread makes all of them
// but OnError(15), so a lock guards the record.
class FactoryRecorder : public Orbo::USB::IFactoryCallback {
public:
    struct Notice {
        char what;  // 'A' arrived, 'R' removed, 'D' device error, 'W' waiting, 'E' error
        int slot;
        Orbo::USB::USBResult result;
        std::string path;
    };
    void OnDeviceArrived(int slot, const std::string& path) override
    {
        Add({'A', slot, {}, path});
    }
    void OnDeviceRemoved(int slot, const std::string& path) override
    {
        Add({'R', slot, {}, path});
    }
    void OnDeviceError(int slot, const std::string& path, const Orbo::USB::USBResult& r) override
    {
        Add({'D', slot, r, path});
    }
    void OnDeviceWaiting(const std::string& path) override { Add({'W', -1, {}, path}); }
    void OnError(const Orbo::USB::USBResult& r) override { Add({'E', -1, r, {}}); }

    std::vector<Notice> Notices() const;
    size_t Count(char what) const;

private:
    void Add(const Notice& notice);
    mutable std::mutex m_lock;
    std::vector<Notice> m_notices;
};

// Records a stream's I/O, which comes on the manager's worker threads.
class StreamRecorder : public Orbo::USB::IStreamCallback {
public:
    struct Call {
        char what;  // 'I' interrupt, 'R' read, 'W' write, 'E' error, 'D' disconnect
        Orbo::USB::USBResult result;
        Bytes data;
        int count = 0;
        intptr_t tag = 0;
        int writeId = -1;
    };
    void OnInterrupt(const Orbo::USB::USBResult& r, const uint8_t* data, int count) override;
    void OnRead(const Orbo::USB::USBResult& r, const uint8_t* data, int count) override;
    void OnWrite(const Orbo::USB::USBResult& r, int count, intptr_t tag, int writeId) override;
    void OnError(const Orbo::USB::USBResult& r) override { Add({'E', r, {}}); }
    void OnDisconnect() override { Add({'D', {}, {}}); }

    std::vector<Call> Calls() const;
    std::vector<Call> Calls(char what) const;
    size_t Count(char what) const;

private:
    void Add(Call call);
    mutable std::mutex m_lock;
    std::vector<Call> m_calls;
};

// Frames a device received on BULK_OUT, from its device thread. It can
// answer each frame, and hold the device thread after taking one (the
// device then takes no more packets, as one that stops reading).
class BulkOutLog {
public:
    ~BulkOutLog() { Release(); }
    // Before the device's first Plug.
    void Attach(VUsb::CVirtualDevice& device);
    std::vector<Bytes> Frames() const;
    size_t Count() const;

    // Called on the device thread with each frame taken.
    void SetReply(std::function<void(const Bytes&)> reply);
    void Hold();
    void Release();

private:
    mutable std::mutex m_lock;
    std::condition_variable m_released;
    std::vector<Bytes> m_frames;
    std::function<void(const Bytes&)> m_reply;
    bool m_held = false;
};

}  // namespace UsbTest
