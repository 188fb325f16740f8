#pragma once

// Driver of the instrument's display: asks what it offers, opens it, shows
// progress and short texts, and closes it again, one request at a time,
// each answer awaited for 60 s. Answers go to the IUIFinish; the driver
// shows no texts of its own.
//
// States (numbers are fixed):
//   1 ready, 2 info query pending (or its reply failed: final),
//   3 begin pending, 4 end pending, 5 failed (final).
//
// Registers itself with the port in its constructor and unregisters in its
// destructor. Runs on the GUI thread, like the port and the timer.

#include <cstdint>
#include <memory>

#include <wx/string.h>

#include "orbo/port/TimeoutHandler.h"
#include "orbo/protocol/ui/IUIFinish.h"
#include "talq/protocol/ui/UIBase.h"

namespace Orbo::Protocol::UI {

class CUIProtocol : public Talq::Protocol::UI::CUIBase, public Orbo::Port::CTimeoutHandler {
public:
    enum State : std::int32_t {
        UIReady = 1,
        UIInfoPending = 2,
        UIBeginPending = 3,
        UIEndPending = 4,
        UIFailed = 5,
    };

    // Results of the operations.
    static constexpr int kSent = 0;
    static constexpr int kNotReady = 2;
    static constexpr int kNoInfo = 3;

    static constexpr std::uint32_t kBufferSize = 4096;
    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr std::uint32_t kMaxInfo = Talq::Protocol::UI::CRpyInfo::kMaxEntries;

    CUIProtocol(Talq::Port::CPortBase* port, IUIFinish* finish);
    ~CUIProtocol() override;

    int QueryInfo();
    int Begin();
    int End();
    int SendProgress(int percent);
    // Sent in the system's multibyte encoding, at most 32 bytes; a text that
    // does not convert is sent empty.
    int SendText(const wxString& text);

    std::int32_t GetState() const { return m_state; }
    unsigned GetInfoCount() const { return m_infoCount; }
    const UIInfoEntry* GetInfo() const { return m_info; }

    void OnError(const Talq::Port::PortError& error) override;

    void OnReqProgress(const Talq::Protocol::UI::CReqProgress& msg) override;
    void OnReqText(const Talq::Protocol::UI::CReqText& msg) override;
    void OnQryInfo(const Talq::Protocol::UI::CQryInfo& msg) override;
    void OnReqEnd(const Talq::Protocol::UI::CReqEnd& msg) override;
    void OnReqBegin(const Talq::Protocol::UI::CReqBegin& msg) override;
    void OnRpyInfo(const Talq::Protocol::UI::CRpyInfo& msg) override;
    void OnAckEnd(const Talq::Protocol::UI::CAckEnd& msg) override;
    void OnAckBegin(const Talq::Protocol::UI::CAckBegin& msg) override;

protected:
    void OnTimeout() override;

private:
    // Writes msg into the send buffer and hands it to the port.
    void SendMessage(Talq::Port::CMsgBase& msg);
    // Sends a request that is answered, and waits for the answer in state.
    int Request(Talq::Port::CMsgBase& msg, State pending);

    std::unique_ptr<std::uint8_t[]> m_buffer;
    std::uint32_t m_bufferSize = kBufferSize;
    IUIFinish* m_finish;  // not owned
    std::int32_t m_state = UIReady;
    unsigned m_infoCount = 0;
    UIInfoEntry m_info[kMaxInfo];
};

}  // namespace Orbo::Protocol::UI
