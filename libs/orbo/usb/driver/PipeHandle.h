#pragma once

// What the open handle of every backend keeps the same way: its one bulk
// read and one bulk write (their results, the completion queue that hears of
// them, the caller's read buffer while the read is theirs), the lock and the
// condition that guard them, and IUsbDriver's rules for the pipe
// operations. A backend derives from it and supplies only its mechanics:
// how a read or a write goes out, how one is stopped, and what it lets go of
// when the connection is lost or the handle closed.
//
// The caller's read buffer is touched only under m_lock and only while the
// read is still the caller's: Cancel, Close and the end of the read forget
// it at once, whatever the backend still has on its way.
//
// Lock order: a driver takes its own lock before m_lock, never after; a
// completion is posted under m_lock (the queue's lock nests inside it).
//
// Defined here in the header, so that whatever builds one backend's files
// (a test tree, a fuzz target) builds this with them.

#include "orbo/usb/driver/CompletionQueue.h"
#include "orbo/usb/driver/DriverTypes.h"

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

namespace Orbo::USB::Driver {

class CPipeHandle {
public:
    CPipeHandle(const CPipeHandle&) = delete;
    CPipeHandle& operator=(const CPipeHandle&) = delete;

    Handle Number() const { return m_handle; }

    // --- Driver operations (any thread; see IUsbDriver for the contract) ---
    int Associate(CCompletionQueue& queue, std::uintptr_t key);
    int StartRead(void* buffer, std::size_t size);
    int StartWrite(const void* data, std::size_t size);
    int GetResult(Operation operation, std::chrono::milliseconds wait, std::size_t& bytes);
    int Cancel(Operation operation);
    // Ends the handle: what is outstanding ends without a completion (the
    // caller closes knowingly), the caller's read buffer and queue are
    // forgotten, the backend stops its transfers and lets go of the rest.
    // Does not wait. Later calls do nothing.
    void Close();

protected:
    CPipeHandle(Access access, Handle handle) : m_access(access), m_handle(handle) {}
    virtual ~CPipeHandle() = default;

    // --- What the backend supplies; each runs under m_lock ---

    // Sends the read that StartRead has just made pending, for
    // ReadSizeLocked() bytes; it may end it at once (CompleteReadLocked).
    // 0, or an errno for StartRead to fail with: the read is then
    // forgotten, and ENODEV loses the connection too.
    virtual int IssueReadLocked() = 0;
    // Sends the write that StartWrite has just made pending, or copies
    // `data` to send it later: the caller's buffer is free when it returns.
    // Errors as for IssueReadLocked.
    virtual int IssueWriteLocked(const void* data, std::size_t size) = 0;
    // Stops the transfer of `operation` if one is going; what it still
    // brings back is dropped. For Cancel (the operation then ends with
    // ECANCELED) and for Close.
    virtual void StopTransferLocked(Operation operation) = 0;
    // The connection is lost while `operation` is pending. True when its
    // transfer is out and ends the operation itself when it comes back
    // (with the lost error); false ends the operation now.
    virtual bool EndsOnReturnLocked(Operation) { return false; }
    // Lets go of what the connection holds once it is lost (before the
    // pending operations end), and once the handle is closed.
    virtual void ReleaseOnLossLocked() {}
    virtual void ReleaseOnCloseLocked() {}
    // Frames received before the connection was lost still wait: StartRead
    // takes them instead of failing.
    virtual bool FrameWaitingLocked() const { return false; }

    // A frame that came while no read took it, or the error a read is to
    // take (frame empty), for backends that keep them until the next read.
    struct WaitingFrame {
        std::vector<std::uint8_t> frame;
        int error = 0;
    };

    // --- For the backend; under m_lock ---

    // EBADF for a closed handle, and for a query handle when `needData`.
    int UsableLocked(bool needData) const;
    // Runs `body` under m_lock when this is an open data handle; EBADF
    // otherwise.
    template <class Body>
    int WithDataHandle(Body body)
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (int error = UsableLocked(true))
            return error;
        return body();
    }
    bool PendingLocked(Operation operation) const { return ResultOf(operation).state == OpState::Pending; }
    // A read is outstanding whose buffer is still the caller's.
    bool ReadTakesFrameLocked() const { return PendingLocked(Operation::Read) && m_readBuffer != nullptr; }
    std::size_t ReadSizeLocked() const { return m_readSize; }
    // Ends the pending read with a received frame, copied into the caller's
    // buffer, or with `error`. A frame larger than the buffer ends it with
    // EMSGSIZE and is not copied.
    void CompleteReadLocked(const std::uint8_t* frame, std::size_t size, int error);
    // Ends `operation`: its result, its completion, waiters woken.
    void FinishLocked(Operation operation, int error, std::size_t bytes);
    // Closes the connection for good with `error` (once; not after Close):
    // ends what is outstanding; later operations fail with the same error.
    void LoseLocked(int error);

    const Access m_access;
    const Handle m_handle;

    std::mutex m_lock;
    // An operation ended, the handle closed, the connection was lost (and
    // what the backend waits for besides).
    std::condition_variable m_changed;
    bool m_closed = false;
    int m_lostError = 0;

private:
    enum class OpState { Idle, Pending, Done };
    struct OpResult {
        OpState state = OpState::Idle;
        int error = 0;
        std::size_t bytes = 0;
    };

    OpResult& ResultOf(Operation operation) { return operation == Operation::Read ? m_read : m_write; }
    const OpResult& ResultOf(Operation operation) const
    {
        return operation == Operation::Read ? m_read : m_write;
    }
    static bool IsPipe(Operation operation)
    {
        return operation == Operation::Read || operation == Operation::Write;
    }

    CCompletionQueue* m_queue = nullptr;
    std::uintptr_t m_key = 0;

    OpResult m_read;
    std::uint8_t* m_readBuffer = nullptr;  // the caller's, while the read is theirs
    std::size_t m_readSize = 0;

    OpResult m_write;
};

inline int CPipeHandle::UsableLocked(bool needData) const
{
    if (m_closed)
        return EBADF;
    if (needData && m_access != Access::Data)
        return EBADF;
    return 0;
}

inline int CPipeHandle::Associate(CCompletionQueue& queue, std::uintptr_t key)
{
    return WithDataHandle([&] {
        m_queue = &queue;
        m_key = key;
        return 0;
    });
}

inline int CPipeHandle::StartRead(void* buffer, std::size_t size)
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (!buffer && size)
        return EINVAL;
    if (PendingLocked(Operation::Read))
        return EALREADY;
    if (m_lostError && !FrameWaitingLocked())
        return m_lostError;
    m_read = OpResult{OpState::Pending, 0, 0};
    m_readBuffer = static_cast<std::uint8_t*>(buffer);
    m_readSize = size;
    if (int error = IssueReadLocked()) {
        m_read = OpResult{};
        m_readBuffer = nullptr;
        if (error == ENODEV)
            LoseLocked(ENODEV);
        return error;
    }
    return 0;
}

inline int CPipeHandle::StartWrite(const void* data, std::size_t size)
{
    if (size > MaxTransferSize || (!data && size))
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (PendingLocked(Operation::Write))
        return EALREADY;
    if (m_lostError)
        return m_lostError;
    m_write = OpResult{OpState::Pending, 0, 0};
    if (int error = IssueWriteLocked(data, size)) {
        m_write = OpResult{};
        if (error == ENODEV)
            LoseLocked(ENODEV);
        return error;
    }
    return 0;
}

inline int CPipeHandle::GetResult(Operation operation, std::chrono::milliseconds wait, std::size_t& bytes)
{
    if (!IsPipe(operation))
        return EINVAL;
    std::unique_lock<std::mutex> lock(m_lock);
    const OpResult& op = ResultOf(operation);
    if (int error = UsableLocked(true))
        return error;
    if (op.state == OpState::Idle)
        return EINVAL;
    if (wait.count() > 0)
        m_changed.wait_for(lock, wait, [&] { return op.state != OpState::Pending || m_closed; });
    if (m_closed)
        return EBADF;
    if (op.state == OpState::Pending)
        return EINPROGRESS;
    if (!op.error)
        bytes = op.bytes;
    return op.error;
}

inline int CPipeHandle::Cancel(Operation operation)
{
    if (!IsPipe(operation))
        return EINVAL;
    std::lock_guard<std::mutex> lock(m_lock);
    if (int error = UsableLocked(true))
        return error;
    if (PendingLocked(operation)) {
        StopTransferLocked(operation);
        FinishLocked(operation, ECANCELED, 0);
    }
    return 0;
}

inline void CPipeHandle::Close()
{
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_closed)
        return;
    m_closed = true;
    m_readBuffer = nullptr;
    m_queue = nullptr;
    StopTransferLocked(Operation::Read);
    StopTransferLocked(Operation::Write);
    ReleaseOnCloseLocked();
    m_changed.notify_all();
}

inline void CPipeHandle::CompleteReadLocked(const std::uint8_t* frame, std::size_t size, int error)
{
    if (!error && size > m_readSize)
        error = EMSGSIZE;
    if (!error && size)
        std::memcpy(m_readBuffer, frame, size);
    FinishLocked(Operation::Read, error, size);
}

inline void CPipeHandle::FinishLocked(Operation operation, int error, std::size_t bytes)
{
    OpResult& op = ResultOf(operation);
    op.state = OpState::Done;
    op.error = error;
    op.bytes = error ? 0 : bytes;
    if (operation == Operation::Read)
        m_readBuffer = nullptr;
    if (m_queue)
        m_queue->Post(Completion{m_key, m_handle, operation, op.bytes, error});
    m_changed.notify_all();
}

inline void CPipeHandle::LoseLocked(int error)
{
    if (m_lostError || m_closed)
        return;
    m_lostError = error;
    ReleaseOnLossLocked();
    for (Operation operation : {Operation::Read, Operation::Write}) {
        if (PendingLocked(operation) && !EndsOnReturnLocked(operation))
            FinishLocked(operation, error, 0);
    }
    m_changed.notify_all();
}

}  // namespace Orbo::USB::Driver
