#pragma once

// The client side of the image-transfer protocol. One object per update
// run: it asks the instrument's memory layout, erases the flash sectors the
// data needs and writes the data in blocks, one request in flight, with
// progress in the window and, when the instrument speaks the display
// protocol, on its display. Every request waits 60 s for its reply.
//
// A run ends in state Finished (or SectionEnd after a section run) with
// ITProtocolFinished(true) or CodeSectionStarted, or in Stopped after an
// error, which it shows and reports with ITProtocolFinished(false). A
// disconnection or Halt stops a run silently: the engine tells the user.
//
// Everything runs on the GUI thread: replies come from the port, the
// display's answers from its driver, the time-out from a toolkit timer.

#include <cstdint>
#include <memory>

#include "orbo/port/OneShotTimer.h"
#include "orbo/port/TimeoutHandler.h"
#include "orbo/protocol/ui/IUIFinish.h"
#include "talq/protocol/it/ITBase.h"
#include "update/BinSection.h"
#include "update/UpdateObserver.h"

class CBinFile;
class IITFinish;
class IUpdateObserver;
namespace Orbo::Port {
class CPortUSB;
}
namespace Orbo::Protocol::UI {
class CUIProtocol;
}

class CITProtocol : public Talq::Protocol::IT::CITBase,
                    public Orbo::Protocol::UI::IUIFinish,
                    public Orbo::Port::CTimeoutHandler {
public:
    enum State : std::int32_t {
        NotStarted = 0,
        Finished = 1,
        Stopped = 2,
        UIOpenForFlash = 3,
        UIProgressFlashData = 4,
        UITextErasing = 5,
        UIProgressBeforeErase = 6,
        UIProgressErase = 7,
        UITextReceiving = 8,
        InfoQuery = 9,
        UIOpenForImage = 10,
        Erasing = 11,
        FlashBegin = 12,
        FlashData = 14,
        FlashEnd = 15,
        SectionBegin = 16,
        SectionData = 17,
        SectionEnd = 18,
        UIProgressSectionData = 19,
    };

    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr std::uint32_t kMaxBlockSize = 65536;
    // The length field that precedes a block in CReqXfrData.
    static constexpr std::uint32_t kBlockLengthField = 4;

    // msgBuffer (msgSize bytes, the engine's) takes every IT request;
    // itVersion is the one the instrument reported for protocol 2.
    CITProtocol(Orbo::Port::CPortUSB* port, IITFinish* finish, IUpdateObserver* progress,
                std::uint8_t* msgBuffer, std::uint32_t msgSize, bool uiAvailable, int itVersion);
    ~CITProtocol() override;

    // Writes size bytes to the start of the first flash region. Always true.
    bool StartFlashTransfer(const std::uint8_t* data, std::uint32_t size);
    // Sends each section of image to its load address in RAM. Always true.
    bool StartImageTransfer(const CBinFile* image);

    // Ends a run that is still going, silently, with no time-out left armed;
    // and lets go of the message buffer, which its owner may replace.
    void Halt();

    std::int32_t GetState() const { return m_state; }
    // Why the last run failed: a time-out, failed reads, or anything else.
    UpdateOutcome GetFailure() const { return m_failure; }
    std::uint32_t GetBlockSize() const { return m_blockSize; }
    // The display driver of this run; null until the display was opened.
    Orbo::Protocol::UI::CUIProtocol* GetDisplay() const { return m_ui.get(); }

    void OnDisconnect() override;
    void OnError(const Talq::Port::PortError& error) override;

    void OnAckReset(const Talq::Protocol::IT::CAckReset& msg) override;
    void OnAckErase(const Talq::Protocol::IT::CAckErase& msg) override;
    void OnAckXfrEnd(const Talq::Protocol::IT::CAckXfrEnd& msg) override;
    void OnAckXfrData(const Talq::Protocol::IT::CAckXfrData& msg) override;
    void OnAckXfrBegin(const Talq::Protocol::IT::CAckXfrBegin& msg) override;
    void OnRpyInfo(const Talq::Protocol::IT::CRpyInfo& msg) override;

    // The instrument's requests and the other replies are not for this side.
    void OnReqIdentify(const Talq::Protocol::IT::CReqIdentify&) override {}
    void OnReqUpdRefChecksum(const Talq::Protocol::IT::CReqUpdRefChecksum&) override {}
    void OnReqChecksum(const Talq::Protocol::IT::CReqChecksum&) override {}
    void OnReqMemWrite(const Talq::Protocol::IT::CReqMemWrite&) override {}
    void OnReqMemDump(const Talq::Protocol::IT::CReqMemDump&) override {}
    void OnReqReset(const Talq::Protocol::IT::CReqReset&) override {}
    void OnReqErase(const Talq::Protocol::IT::CReqErase&) override {}
    void OnReqXfrEnd(const Talq::Protocol::IT::CReqXfrEnd&) override {}
    void OnReqXfrData(const Talq::Protocol::IT::CReqXfrData&) override {}
    void OnReqXfrBegin(const Talq::Protocol::IT::CReqXfrBegin&) override {}
    void OnQryInfo(const Talq::Protocol::IT::CQryInfo&) override {}
    void OnAckIdentify(const Talq::Protocol::IT::CAckIdentify&) override {}
    void OnAckUpdRefChecksum(const Talq::Protocol::IT::CAckUpdRefChecksum&) override {}
    void OnRpyChecksum(const Talq::Protocol::IT::CRpyChecksum&) override {}
    void OnAckMemWrite(const Talq::Protocol::IT::CAckMemWrite&) override {}
    void OnAckMemDump(const Talq::Protocol::IT::CAckMemDump&) override {}

    void AfterUIBegin(bool failed) override;
    void AfterUIEnd(bool failed) override;
    void OnInfoReceived(bool failed, unsigned count,
                        const Orbo::Protocol::UI::UIInfoEntry* entries) override;

protected:
    void OnTimeout() override;

private:
    // The display request that waits for its answer, if any.
    enum class DisplayWait { None, Info, Begin, End };

    // A run has started and not ended.
    bool IsRunActive() const;
    // The run ended well: a reply that still comes (a repeated
    // acknowledgement) is let go and leaves the run's end as it is, the
    // display's wait included.
    bool RunOver() const;
    // A send that failed at once stopped the run (the port's error reached
    // this client, or the engine, which halted it): nothing more goes out.
    bool StoppedBySend() const;
    // A frame of msgSize bytes leaves room for data; otherwise the run
    // fails at once.
    bool HasRoomForData();
    // Shows text (when given), ends the run in Stopped and reports it.
    void Fail(const CShownText& text);
    // Writes msg into the message buffer, sends it and arms the time-out.
    void SendRequest(Talq::Port::CMsgBase& msg);

    // Flash run steps.
    void QueryMemory();
    void StartErase();
    void SendErase();
    void AfterErase();
    // The pause after the erase is over: the display's text, or the data.
    void ContinueAfterErase();
    void StartData();
    void SendNextBlock();
    void Finish();
    void Report();

    // Section run steps.
    void BeginSection();
    void SendNextSectionBlock();

    // The display.
    void OpenDisplay();
    bool AskDisplay(DisplayWait what, int (Orbo::Protocol::UI::CUIProtocol::*request)());
    void DisplayText(const char* text);
    void DisplayProgress(int percent);
    void AfterUIText();
    void AfterUIProgress();
    void CloseDisplay();

    std::uint32_t m_sectorsNeeded = 0;
    std::uint32_t m_sectorIndex = 0;
    std::uint32_t m_flashStart = 0;
    std::uint32_t m_dataSum = 0;
    std::uint32_t m_remaining = 0;
    std::uint32_t m_offset = 0;
    const std::uint8_t* m_data = nullptr;  // not owned
    std::uint32_t m_total = 0;
    IUpdateObserver* m_progress;              // not owned
    IITFinish* m_finish;                   // not owned
    Orbo::Port::CPortUSB* m_usbPort;       // not owned
    std::int32_t m_state = NotStarted;
    std::unique_ptr<Orbo::Protocol::UI::CUIProtocol> m_ui;
    std::unique_ptr<std::uint8_t[]> m_block;
    Orbo::Port::COneShotTimer m_afterErase{[this] { ContinueAfterErase(); }};
    std::uint32_t m_blockSize = 0;
    std::uint8_t* m_msgBuffer;             // the engine's; null once let go
    std::uint32_t m_msgSize;
    bool m_uiAvailable;
    bool m_uiText = false;
    bool m_codeSent = false;
    std::uint32_t m_codeAddress = 0;
    BinSection m_section;
    std::uint32_t m_sectionSent = 0;
    std::uint32_t m_sectionSum = 0;
    const CBinFile* m_image = nullptr;     // not owned
    std::uint32_t m_sectionIndex = 0;
    int m_target = 1;
    bool m_result = false;
    DisplayWait m_displayWait = DisplayWait::None;
    std::uint32_t m_blocksSent = 0;
    UpdateOutcome m_failure = UpdateOutcome::Failed;
};
