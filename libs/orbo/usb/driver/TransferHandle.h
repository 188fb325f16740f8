#pragma once

// The open handle of a backend whose reads and writes are transfers that
// the system holds (libusb's transfers, Windows' overlapped requests): they
// go out from buffers of the handle's own and come back on the backend's
// thread, also after Cancel, Close or the end of the connection, none of
// which waits for them.
//
// A transfer that was cancelled, or whose handle closed, is stale: what it
// brings back is dropped, and an operation started while it was on its way
// back goes out once it is back. A transfer cancelled because the
// connection was lost is not stale: its own completion ends the operation,
// so that a frame that reached the device before it went (the one that made
// an instrument reboot) still counts as written.
//
// The backend supplies the two calls into the system (SubmitLocked,
// CancelSubmittedLocked), hands every transfer that comes back to
// TransferDoneLocked, and keeps the object alive until TransfersBackLocked.

#include "orbo/usb/driver/PipeHandle.h"

#include <algorithm>
#include <vector>

namespace Orbo::USB::Driver {

class CTransferHandle : public CPipeHandle {
protected:
    CTransferHandle(Access access, Handle handle) : CPipeHandle(access, handle)
    {
        if (access != Access::Data)
            return;
        m_readData.resize(MaxTransferSize);
        m_writeData.resize(MaxTransferSize);
    }

    // --- What the backend supplies; under m_lock ---

    // Hands the transfer of `operation` to the system: a read into
    // ReadData() (MaxTransferSize bytes of room; ReadSizeLocked() are the
    // caller's), a write of WriteSizeLocked() bytes from WriteData(). 0, or
    // the errno of a transfer that did not go out.
    virtual int SubmitLocked(Operation operation) = 0;
    // Asks the system to give the transfer of `operation` back early; it
    // still comes back to TransferDoneLocked.
    virtual void CancelSubmittedLocked(Operation operation) = 0;

    // --- For the backend; under m_lock ---

    // The transfer of `operation` came back with `error` (ECANCELED when it
    // was cancelled); `bytes` is the system's count, bounded here by the
    // handle's own buffers.
    void TransferDoneLocked(Operation operation, int error, std::size_t bytes);
    // The system holds neither transfer.
    bool TransfersBackLocked() const { return !m_readTransfer.inFlight && !m_writeTransfer.inFlight; }

    std::uint8_t* ReadData() { return m_readData.data(); }
    std::uint8_t* WriteData() { return m_writeData.data(); }
    std::size_t WriteSizeLocked() const { return m_writeSize; }

private:
    struct Transfer {
        bool inFlight = false;  // the system holds it
        bool stale = false;     // cancelled or closed: what it brings back is dropped
    };

    // CPipeHandle: every read and write is a transfer of the system's.
    int IssueReadLocked() final;
    int IssueWriteLocked(const void* data, std::size_t size) final;
    void StopTransferLocked(Operation operation) final;
    bool EndsOnReturnLocked(Operation operation) final;

    int SubmitOwnLocked(Operation operation);
    Transfer& TransferOf(Operation operation)
    {
        return operation == Operation::Read ? m_readTransfer : m_writeTransfer;
    }

    Transfer m_readTransfer;
    std::vector<std::uint8_t> m_readData;

    Transfer m_writeTransfer;
    std::vector<std::uint8_t> m_writeData;
    std::size_t m_writeSize = 0;
};

inline int CTransferHandle::SubmitOwnLocked(Operation operation)
{
    if (int error = SubmitLocked(operation))
        return error;
    Transfer& transfer = TransferOf(operation);
    transfer.inFlight = true;
    transfer.stale = false;
    return 0;
}

inline int CTransferHandle::IssueReadLocked()
{
    // A cancelled read that is not back yet: the new one goes out when it is.
    if (m_readTransfer.inFlight)
        return 0;
    return SubmitOwnLocked(Operation::Read);
}

inline int CTransferHandle::IssueWriteLocked(const void* data, std::size_t size)
{
    if (size)
        std::memcpy(m_writeData.data(), data, size);
    m_writeSize = size;
    if (m_writeTransfer.inFlight)
        return 0;  // goes out when the cancelled one is back
    return SubmitOwnLocked(Operation::Write);
}

inline void CTransferHandle::StopTransferLocked(Operation operation)
{
    Transfer& transfer = TransferOf(operation);
    if (!transfer.inFlight || transfer.stale)
        return;
    transfer.stale = true;
    CancelSubmittedLocked(operation);
}

inline bool CTransferHandle::EndsOnReturnLocked(Operation operation)
{
    const Transfer& transfer = TransferOf(operation);
    if (!transfer.inFlight || transfer.stale)
        return false;
    CancelSubmittedLocked(operation);
    return true;
}

inline void CTransferHandle::TransferDoneLocked(Operation operation, int error, std::size_t bytes)
{
    Transfer& transfer = TransferOf(operation);
    transfer.inFlight = false;
    if (transfer.stale) {
        transfer.stale = false;
        if (error == ENODEV)
            LoseLocked(ENODEV);
        // An operation started while this one was on its way back.
        if (!m_closed && !m_lostError && PendingLocked(operation)) {
            if (int submitError = SubmitOwnLocked(operation))
                FinishLocked(operation, submitError, 0);
        }
        m_changed.notify_all();
        return;
    }
    if (m_closed || !PendingLocked(operation))
        return;
    if (error == ECANCELED && m_lostError)
        error = m_lostError;
    // The count is the system's word: never past our own buffers.
    if (operation == Operation::Read)
        CompleteReadLocked(m_readData.data(), std::min(bytes, m_readData.size()), error);
    else
        FinishLocked(Operation::Write, error, std::min(bytes, m_writeSize));
    if (error == ENODEV)
        LoseLocked(ENODEV);
}

}  // namespace Orbo::USB::Driver
