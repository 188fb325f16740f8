#pragma once

// A device interface stood in for by a named pipe in message mode: the
// server end, one instance, so the driver's CreateFileW of its path is the
// one client, as the kernel driver grants one handle at a time. The device
// sends and receives one frame per message. Its operations wait with a
// deadline and fail the test when it passes.
//
// The driver's end reads in the pipe's default byte mode: two frames that
// wait together would come as one read, so a test lets each frame be read
// before it sends the next.

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace WinDriverTest {

using Bytes = std::vector<std::uint8_t>;

// How long a test waits for anything to happen.
inline constexpr DWORD WaitLimitMs = 5000;

class CPipeDevice {
public:
    CPipeDevice();
    ~CPipeDevice();
    CPipeDevice(const CPipeDevice&) = delete;
    CPipeDevice& operator=(const CPipeDevice&) = delete;

    // "\\.\pipe\...", UTF-8, as the driver's enumeration gives paths.
    const std::string& Path() const { return m_path; }
    const std::wstring& WidePath() const { return m_widePath; }

    // Whether a client has opened the pipe, within the wait limit.
    bool WaitConnected();
    // Sends one frame; false when the pipe refused it or did not take it in time.
    bool Send(const Bytes& frame);
    // Receives one frame; false when none came in time.
    bool Receive(Bytes& frame);
    // Whether the client's end is open now.
    bool ClientPresent();
    // Whether the client closed its end, within the wait limit.
    bool WaitHangUp();
    // The client went: ready for the next one to open the pipe.
    void Relisten();
    // The device goes: its end of the pipe closes.
    void Unplug();

private:
    void Listen();
    bool Finish(OVERLAPPED& overlapped, DWORD& bytes);

    std::string m_path;
    std::wstring m_widePath;
    HANDLE m_pipe = INVALID_HANDLE_VALUE;
    HANDLE m_event = nullptr;
    OVERLAPPED m_connect{};
    bool m_connecting = false;
};

}  // namespace WinDriverTest
