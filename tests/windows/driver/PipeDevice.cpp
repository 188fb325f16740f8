/*
 * Plays the device's side of a named pipe so tests can trade frames with the driver's client end
 * and see it come and go. The constructor creates the pipe and starts a listen; sending and
 * receiving finish that listen first, then issue their own overlapped request and wait for it in
 * one shared helper. All requests signal the same event, so one must be over before the next
 * starts. After a client leaves, the pipe has to be disconnected and listened on again before
 * another can open it.
 */
#include "PipeDevice.h"

#include <gtest/gtest.h>

#include <atomic>

namespace WinDriverTest {

namespace {

std::atomic<int> g_pipeNumber{0};
constexpr DWORD PipeBufferSize = 128 * 1024;  // room for the largest frame

}  // namespace

CPipeDevice::CPipeDevice()
{
    m_path = "\\\\.\\pipe\\fennik-win-driver-" + std::to_string(GetCurrentProcessId()) + "-" +
             std::to_string(++g_pipeNumber);
    // Copying char by char is a correct widening because the path is plain ASCII.
    m_widePath.assign(m_path.begin(), m_path.end());
    // Manual reset: the event stays signalled once a request ends, so it is reset before each new
    // one.
    m_event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    m_pipe = CreateNamedPipeW(m_widePath.c_str(),
                              PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | FILE_FLAG_FIRST_PIPE_INSTANCE,
                              PIPE_TYPE_MESSAGE | PIPE_READMODE_MESSAGE | PIPE_WAIT |
                                  PIPE_REJECT_REMOTE_CLIENTS,
                              1, PipeBufferSize, PipeBufferSize, 0, nullptr);
    if (!m_event || m_pipe == INVALID_HANDLE_VALUE)
        ADD_FAILURE() << "cannot create the pipe " << m_path << ": error " << GetLastError();
    else
        Listen();
}

CPipeDevice::~CPipeDevice()
{
    Unplug();
    if (m_event)
        CloseHandle(m_event);
}

void CPipeDevice::Listen()
{
    m_connect = OVERLAPPED{};
    m_connect.hEvent = m_event;
    ResetEvent(m_event);
    m_connecting = false;
    // An overlapped connect normally returns zero. ERROR_PIPE_CONNECTED means a client opened the
    // pipe before the listen, so nothing is pending and m_connecting stays false.
    if (ConnectNamedPipe(m_pipe, &m_connect))
        return;
    const DWORD error = GetLastError();
    if (error == ERROR_IO_PENDING)
        m_connecting = true;
    else if (error != ERROR_PIPE_CONNECTED)
        ADD_FAILURE() << "cannot listen on " << m_path << ": error " << error;
}

bool CPipeDevice::Finish(OVERLAPPED& overlapped, DWORD& bytes)
{
    if (WaitForSingleObject(overlapped.hEvent, WaitLimitMs) != WAIT_OBJECT_0) {
        CancelIoEx(m_pipe, &overlapped);
        // Waits for the cancelled request to end, since the system may write to the caller's
        // OVERLAPPED until then.
        GetOverlappedResult(m_pipe, &overlapped, &bytes, TRUE);
        return false;
    }
    return GetOverlappedResult(m_pipe, &overlapped, &bytes, FALSE) != FALSE;
}

bool CPipeDevice::WaitConnected()
{
    if (!m_connecting)
        return m_pipe != INVALID_HANDLE_VALUE;
    DWORD unused = 0;
    m_connecting = false;
    return Finish(m_connect, unused);
}

bool CPipeDevice::Send(const Bytes& frame)
{
    if (!WaitConnected())
        return false;
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_event;
    ResetEvent(m_event);
    DWORD written = 0;
    if (!WriteFile(m_pipe, frame.data(), static_cast<DWORD>(frame.size()), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    return Finish(overlapped, written) && written == frame.size();
}

bool CPipeDevice::Receive(Bytes& frame)
{
    if (!WaitConnected())
        return false;
    Bytes room(PipeBufferSize);
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_event;
    ResetEvent(m_event);
    DWORD read = 0;
    if (!ReadFile(m_pipe, room.data(), static_cast<DWORD>(room.size()), nullptr, &overlapped) &&
        GetLastError() != ERROR_IO_PENDING)
        return false;
    if (!Finish(overlapped, read))
        return false;
    room.resize(read);
    frame.swap(room);
    return true;
}

bool CPipeDevice::ClientPresent()
{
    DWORD waiting = 0;
    return PeekNamedPipe(m_pipe, nullptr, 0, nullptr, &waiting, nullptr) != FALSE;
}

bool CPipeDevice::WaitHangUp()
{
    // A hang-up shows as a read that fails with a broken pipe. One byte is room enough, as data of
    // any length means the client is still there.
    std::uint8_t byte;
    OVERLAPPED overlapped{};
    overlapped.hEvent = m_event;
    ResetEvent(m_event);
    DWORD read = 0;
    if (!ReadFile(m_pipe, &byte, 1, nullptr, &overlapped)) {
        const DWORD error = GetLastError();
        if (error != ERROR_IO_PENDING)
            return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
    }
    if (Finish(overlapped, read))
        return false;  // the client sent something instead
    const DWORD error = GetLastError();
    return error == ERROR_BROKEN_PIPE || error == ERROR_PIPE_NOT_CONNECTED;
}

void CPipeDevice::Relisten()
{
    DisconnectNamedPipe(m_pipe);
    Listen();
}

void CPipeDevice::Unplug()
{
    if (m_pipe == INVALID_HANDLE_VALUE)
        return;
    // A pending listen still uses m_connect, so it is cancelled and waited out before the handle
    // closes.
    if (m_connecting) {
        CancelIoEx(m_pipe, &m_connect);
        DWORD unused = 0;
        GetOverlappedResult(m_pipe, &m_connect, &unused, TRUE);
        m_connecting = false;
    }
    CloseHandle(m_pipe);
    m_pipe = INVALID_HANDLE_VALUE;
}

}  // namespace WinDriverTest
