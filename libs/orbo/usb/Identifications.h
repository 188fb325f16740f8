#pragma once

// The identifications in flight, each on a worker thread of its own: a
// device whose control requests are slow or time out (up to the driver's
// limit each) then delays neither another device's identification nor the
// GUI thread, nor the completion thread's I/O. Arrivals are rare and each
// worker ends after one device, so a thread each costs nothing while idle.
//
// Started, finished and abandoned on the GUI thread. A worker writes only
// its own job's result, and then calls `done` with the job's id; the GUI
// thread reads the result in Finish, after joining the worker.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "orbo/usb/USBDeviceInfo.h"

namespace Orbo::USB {

namespace Driver {
class IUsbDriver;
}

class CIdentifications {
public:
    // How often a device whose requests failed is asked, outside the
    // resume window.
    static constexpr int kAttempts = 2;

    struct Job {
        uint64_t id = 0;
        std::string path;
        int interfaceClass = 0;
        int slot = -1;     // the slot kept for the device; -1 identified aside
        int scanMode = 0;  // the manager's, when the device was found
        // The worker's result, read once it has ended.
        CUSBDeviceInfo record;
        uint32_t lastError = 0;
        int result = 2;

        std::atomic<bool> cancelled{false};
        std::thread worker;
    };

    // done(id) runs on the worker thread, as its last act.
    CIdentifications(Driver::IUsbDriver& driver, std::function<void(uint64_t)> done);
    // Ends every worker (EndAll).
    ~CIdentifications();
    CIdentifications(const CIdentifications&) = delete;
    CIdentifications& operator=(const CIdentifications&) = delete;

    void Start(const std::string& path, int interfaceClass, int slot, int scanMode);
    // The job whose worker called done(id), its worker joined; null for a
    // job that was abandoned (its worker joined all the same).
    std::unique_ptr<Job> Finish(uint64_t id);
    // The path's identification is given up: no further request goes out,
    // its result is dropped. The slot it kept, -1 when none; false when no
    // identification of path is in flight.
    bool Abandon(const std::string& path, int& slot);
    // The id of the identification started last (0: none yet), and of the
    // oldest whose result is still awaited (not abandoned; UINT64_MAX when
    // none is).
    uint64_t LastStarted() const { return m_nextId - 1; }
    uint64_t OldestAwaited() const;
    // Gives up every identification and waits for the workers: each is in
    // one request at most, which the driver's reply limit bounds.
    void EndAll();

private:
    void Run(Job& job);

    Driver::IUsbDriver& m_driver;
    const std::function<void(uint64_t)> m_done;
    uint64_t m_nextId = 1;
    std::vector<std::unique_ptr<Job>> m_jobs;
    std::vector<std::unique_ptr<Job>> m_abandoned;  // workers still to join
};

}  // namespace Orbo::USB
