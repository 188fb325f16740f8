#pragma once

// The USB driver layer: the contract between the USB manager and a driver
// backend. The manager sees only this interface; a backend (the virtual
// bus, libusb, the Korvel kernel driver on Windows) implements it in files
// of its own, and CreateUsbDriver() picks one.
//
// Conventions of every operation:
// - The return value is 0 on success or an errno value. On failure the
//   out-arguments are untouched unless said otherwise.
// - Every operation is safe on any thread, also at the same time on one
//   handle; the driver object must outlive every call into it. An operation on a handle that is closed (or was never opened)
//   fails with EBADF, never touches freed memory.
// - A handle whose connection to its device is lost (unplug, a malformed
//   packet, a reply that did not come) stays a valid handle until Close;
//   its operations then fail with the error that ended the connection
//   (ENODEV for a device that went away, EPROTO for a malformed packet,
//   ETIMEDOUT for a missing reply).

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/DriverTypes.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace Orbo::USB::Driver {

class IUsbDriver {
public:
    virtual ~IUsbDriver() = default;

    // --- Discovery ---

    // Replaces `paths` with the device paths of the present interfaces of
    // one class, sorted by name; an interface that nobody serves (left
    // behind by a device that ended) is not present. Blocks briefly (reads
    // a folder and asks each interface whether it is served). Fails
    // with the error of the bus itself, e.g. a bus folder that is refused
    // (ELOOP symbolic link, EPERM not ours or open to others, ENOTDIR).
    virtual int Enumerate(InterfaceClass interfaceClass, std::vector<std::string>& paths) = 0;

    // Descriptor that becomes readable when the set of present devices may
    // have changed, for the GUI loop to watch (wxEventLoopBase::
    // AddSourceForFD); -1 when this backend has none. Owned by the driver:
    // valid until the driver is destroyed, never to be closed by the caller.
    virtual int ChangeNoticeFd() const = 0;

    // Reads every notice waiting on ChangeNoticeFd without blocking.
    // Returns true when at least one of them concerns a device interface
    // (the caller then rescans). Call on the thread that watches the fd.
    virtual bool DrainChangeNotices() = 0;

    // --- Handles ---

    // Opens a device path, exclusively. Blocks the calling thread until the
    // device answers, at most 1 s. Sets `handle` on success. Errors:
    // EBUSY the device is held by another handle (of any process);
    // EACCES the user may not open the device (an ordinary open failure);
    // ENOENT no such device; ECONNREFUSED a device interface nobody serves
    // (left behind); ETIMEDOUT the device did not answer in time; ENODEV it
    // hung up instead; EPROTO it answered nonsense; EINVAL a path that is
    // not of this bus.
    virtual int Open(const std::string& path, Access access, Handle& handle) = 0;

    // Closes a handle. Ends its outstanding read and write without posting
    // their completions; completions posted before the call may still be
    // waiting in the queue (they carry this handle, so the owner can drop
    // them). When Close returns the driver no longer touches the read
    // buffer or the event descriptor given for this handle. Does not block
    // beyond a short lock. EBADF for an unknown handle.
    virtual int Close(Handle handle) = 0;

    // --- Control codes (any handle) ---

    // Issues a device control code (ControlCode::GetDriverTag ...
    // ControlCode::ControlTransfer, whose input is the 8-byte setup
    // packet). Copies at most `outputSize` bytes of the answer to `output`
    // and sets `returned` to their count. Blocks the calling thread until
    // the device answers, at most 1 s: past that ETIMEDOUT, and the handle's
    // connection is closed. Other errors are the device's own (EPIPE: a
    // stalled control request). Input and output are limited to
    // MaxTransferSize (EINVAL). RegisterEvent, UnregisterEvent and
    // ReadInterruptPacket are not control codes here: they have their own
    // operations below (EINVAL).
    virtual int Ioctl(Handle handle, std::uint32_t code, const void* input, std::size_t inputSize,
                      void* output, std::size_t outputSize, std::size_t& returned) = 0;

    // --- Bulk pipes (data handles only, else EBADF) ---

    // Sends the completions of this handle's reads and writes to `queue`,
    // tagged with `key`. The queue must outlive the handle. Without it,
    // operations still run and end, and GetResult reports them; nothing is
    // posted. Does not block.
    virtual int Associate(Handle handle, CCompletionQueue& queue, std::uintptr_t key) = 0;

    // Starts the one bulk read of the handle into `buffer` (`size` bytes;
    // one read takes one whole frame, so pass MaxTransferSize). Does not
    // block. Returns 0 when the read is started: its completion (bytes
    // read, or an error with 0 bytes) is posted later, also when the read
    // ended at once. The buffer must stay valid until that completion is
    // posted, or until Cancel or Close of the handle returns.
    // Completions come on the calling thread (when a frame was already
    // waiting) or on the backend's own I/O thread. Errors without a
    // completion: EALREADY a read is already outstanding; the error of a
    // lost connection when no frame waits.
    virtual int StartRead(Handle handle, void* buffer, std::size_t size) = 0;

    // Starts the one bulk write of the handle: `size` bytes (at most
    // MaxTransferSize, else EINVAL) sent as one frame. The data is sent or
    // copied before the call returns, so the caller's buffer is free at
    // once. Does not block. Returns 0 when started; the completion (bytes
    // written, or an error) is posted later, also when the write ended at
    // once. It comes on the calling thread, or on the backend's I/O thread
    // when the device was not ready to take the frame. Errors without a
    // completion: EALREADY a write is already outstanding; the error of a
    // lost connection.
    virtual int StartWrite(Handle handle, const void* data, std::size_t size) = 0;

    // The result of the handle's last read or write. Waits up to `wait`
    // (0: does not block) for it to end. Returns the operation's own error
    // (0 on success, then `bytes` is set), EINPROGRESS when it has not
    // ended yet, EINVAL when no such operation was started. The result
    // stays readable until the next operation of that kind starts; it is
    // the same one that the completion carries.
    virtual int GetResult(Handle handle, Operation operation, std::chrono::milliseconds wait,
                          std::size_t& bytes) = 0;

    // Ends the handle's outstanding read or write (Operation::Read or
    // Operation::Write) with ECANCELED; its completion is posted as usual.
    // Returns 0 also when nothing was outstanding. Does not block.
    virtual int Cancel(Handle handle, Operation operation) = 0;

    // --- Interrupt pipe (data handles only, else EBADF) ---

    // From now on, signals `eventFd` each time an interrupt packet (or an
    // interrupt error) arrives, and at once when some are already waiting:
    // adds 1 to an eventfd, sets an event object on Windows. The reader
    // resets the event before it drains the packets with
    // ReadInterruptPacket. The driver keeps a duplicate of the descriptor
    // (handle), so the caller may close its own at any time. A second call
    // replaces the first. Does not block.
    virtual int RegisterEvent(Handle handle, EventHandle eventFd) = 0;

    // Stops signalling `eventFd` (EINVAL when it is not the one registered).
    // Does not block.
    virtual int UnregisterEvent(Handle handle, EventHandle eventFd) = 0;

    // Takes the oldest waiting interrupt packet: copies InterruptPacketSize
    // bytes to `packet` and sets `count` to InterruptPacketSize, or sets
    // `count` to 0 when none waits (or, once the connection is lost and
    // nothing waits, fails with its error). An interrupt error in line fails
    // this call with its error (and is then gone). Does not block.
    virtual int ReadInterruptPacket(Handle handle, std::uint8_t* packet, std::size_t& count) = 0;
};

// The driver of this build. Linux: the virtual bus (in the folder that its
// environment names) and real instruments through libusb, combined; see
// CreateUsbDriver.cpp for the environment variable that keeps to one; a
// refused bus folder shows as errors of Enumerate and Open. Windows: the
// Korvel kernel driver (WinCreateUsbDriver.cpp). Never null.
std::unique_ptr<IUsbDriver> CreateUsbDriver();

}  // namespace Orbo::USB::Driver
