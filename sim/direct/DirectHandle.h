#pragma once

// One open handle of the in-process bus, on the host's side: the bulk
// pipes (CPipeHandle's rules), the frames and interrupt errors the device
// sent that no read has taken yet, and the event registered to hear of
// interrupts. A write is handed to the device at once.
//
// Lock order: the handle's lock, then the device's; the device never calls
// into a handle while it holds its own.

#include <cstdint>

#include "orbo/GrowingRing.h"
#include "orbo/usb/driver/PipeHandle.h"
#include "orbo/usb/driver/QueuedInterrupts.h"

namespace Sim {

class CDirectDevice;

class CDirectHandle final : public Orbo::USB::Driver::CQueuedInterrupts<Orbo::USB::Driver::CPipeHandle> {
public:
    CDirectHandle(CDirectDevice& device, Orbo::USB::Driver::Access access, Orbo::USB::Driver::Handle number);

    bool IsData() const { return m_access == Orbo::USB::Driver::Access::Data; }

    // --- Driver operations (any thread; the arguments are checked by
    // CHandleDriver) ---
    int Ioctl(std::uint32_t code, const void* input, std::size_t inputSize, void* output,
              std::size_t outputSize, std::size_t& returned);

    // --- Device side (never under the device's lock) ---
    // A frame, or a bulk-in error (frame null), for the next read.
    void ToHost(const std::uint8_t* frame, std::size_t size, int error);
    void InterruptError(int error);
    // The device left the bus.
    void Unplugged();

private:
    int IssueReadLocked() override;
    int IssueWriteLocked(const void* data, std::size_t size) override;
    void StopTransferLocked(Orbo::USB::Driver::Operation) override {}
    void ReleaseOnCloseLocked() override;
    bool FrameWaitingLocked() const override { return !m_bulk.Empty(); }

    void TakeFrameLocked();

    CDirectDevice* m_device;  // null once it has left or the handle closed
    Orbo::CGrowingRing<WaitingFrame> m_bulk{4};
};

}  // namespace Sim
