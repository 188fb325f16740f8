#pragma once

#include <cstdint>

#include "orbo/usb/USBResult.h"

namespace Orbo::USB {

// How the USB manager hands the I/O of one open device to the stream that
// opened it. The bytes passed to OnRead and OnInterrupt belong to the
// manager and are reused once the call has returned: copy what you keep.
class IStreamCallback {
public:
    virtual ~IStreamCallback() = default;
    // Event-listener thread: one 16-byte interrupt packet, or a failure to
    // read one (no data, count 0).
    virtual void OnInterrupt(const USBResult& result, const uint8_t* data, int count) = 0;
    // Completion thread: one completed bulk read. The manager then queues
    // the next read to the GUI thread, unless ContinuesReading.
    virtual void OnRead(const USBResult& result, const uint8_t* data, int count) = 0;
    // Whether the stream starts the next read after a good OnRead itself,
    // with CUSBMan::ContinueReading on the GUI thread once it has handed the
    // bytes on; the manager then posts nothing per read.
    virtual bool ContinuesReading() const { return false; }
    // Completion thread: one completed write with the caller's tag and id
    // (tag 0 for a synchronous write). Also on the GUI thread, just before
    // OnDisconnect, for a write still outstanding when its device goes.
    virtual void OnWrite(const USBResult& result, int count, intptr_t tag, int writeId) = 0;
    // Completion thread: a failure not tied to one transfer.
    virtual void OnError(const USBResult& result) = 0;
    // GUI thread: the open device has gone.
    virtual void OnDisconnect() = 0;
};

}  // namespace Orbo::USB
