#pragma once

// The virtual Fennik 5 itself, apart from whatever serves it: frames in,
// frames and identification out, plug and unplug through its link. It runs
// its operating system or its update mode, keeps flash and RAM, answers the
// Ctrl, IT and UI messages with the project's own message classes, and
// fails in the ways its settings say.
//
// Threads: Receive runs on the link's thread (the one that takes frames
// from the host), one frame at a time; erase and reboot delays are waited
// there through the link. Every other operation may be called from any
// thread. One lock guards the state; the link and the log handler are
// never called under it.

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "sim/instrument/CtrlResponder.h"
#include "sim/instrument/ITResponder.h"
#include "sim/instrument/Identity.h"
#include "sim/instrument/InstrumentLink.h"
#include "sim/instrument/InstrumentMemory.h"
#include "sim/instrument/InstrumentPort.h"
#include "sim/instrument/InstrumentRecord.h"
#include "sim/instrument/InstrumentSettings.h"
#include "sim/instrument/UIResponder.h"

namespace Sim {

class CInstrument : private IFrameSink {
public:
    // One line for people about what the instrument received, sent or did.
    using LogHandler = std::function<void(const std::string& line)>;

    // Boots the start mode with `flashContent` at the start of its flash.
    // Nothing is plugged before Plug. The link must outlive the instrument.
    CInstrument(InstrumentSettings settings, std::span<const std::uint8_t> flashContent,
                IInstrumentLink& link);
    ~CInstrument() override;
    CInstrument(const CInstrument&) = delete;
    CInstrument& operator=(const CInstrument&) = delete;

    // Before the first Plug. Called on the thread that made the line,
    // outside the instrument's lock, one line at a time.
    void SetLogHandler(LogHandler handler);

    // Plugs in through the link. 0 or an errno (EALREADY when plugged).
    int Plug();
    // The cable pulled: off the bus, and no reboot in progress comes back.
    void Unplug();
    bool IsPlugged() const;
    // The host's handle ends as if the instrument's process had died; it
    // stays on the bus.
    void HangUp();
    // The instrument's process dies: every connection ends, its name stays
    // on the bus and refuses connections, until Plug.
    void Die();

    // A control request (its 8-byte setup packet) from the host, on the
    // link's thread, before it is answered: waits the control delay; false
    // when it is not to be answered (stalled, or shutting down).
    bool AnswerControl(const std::uint8_t* setup);
    // Its answer went out: the instrument leaves now when it is told to.
    void ControlAnswered(const std::uint8_t* setup);

    // One frame from the host, of exactly `size` readable bytes.
    void Receive(const std::uint8_t* frame, std::size_t size);

    Mode CurrentMode() const;
    // What identification answers now.
    Identity Identify() const;
    InstrumentRecord Record() const;
    std::vector<std::uint8_t> Flash() const;
    DisplayState Display() const;
    const InstrumentSettings& Settings() const { return m_settings; }

private:
    friend class CCtrlResponder;
    friend class CITResponder;
    friend class CUIResponder;

    // What a received frame leaves to do once the lock is released.
    struct Outcome {
        std::size_t frameSize = 0;  // a reply waits in m_sendBuffer
        bool dropReply = false;
        bool corruptCrc = false;
        bool bulkInError = false;
        bool interruptError = false;
        bool pullCable = false;
        bool hangUp = false;
        bool refuseWrites = false;
        bool repeatReply = false;
        int delayMs = 0;
        bool reboot = false;
        Mode rebootTarget = Mode::UpdateMode;
    };

    // --- for the responders: inside Receive, under the lock
    // Records a received message and finds the faults meant for it; false
    // when the instrument is not to act on it (the cable is pulled, the
    // connection hung up).
    bool Arrived(const char* name, std::string summary);
    // Writes and queues the reply to the message being handled.
    void Reply(Talq::Port::CMsgBase& msg, const char* name, std::string summary);
    void RequestReboot(Mode target) { m_outcome.reboot = true, m_outcome.rebootTarget = target; }
    void RequestDelay(int ms) { m_outcome.delayMs = ms; }
    void Log(std::string line);
    // The running software's version and build.
    ComponentVersion Running() const;
    // The operating system in flash when its container and first image
    // pass their tests.
    bool FlashOs(ComponentVersion& os) const;

    // --- IFrameSink
    void OnFrameOut(const std::uint8_t* frame, std::size_t size) override;

    // Under the lock: starts `target` (falling back to update mode when
    // the flash holds no operating system that passes its tests).
    void Boot(Mode target, bool afterReboot);
    Identity IdentifyLocked() const;
    int Connect();
    void Reboot(Mode target);
    void Carry(const Outcome& outcome);
    void FlushLog();

    const InstrumentSettings m_settings;
    IInstrumentLink& m_link;

    mutable std::mutex m_lock;
    Mode m_mode = Mode::OperatingSystem;
    ComponentVersion m_runningOs;
    bool m_plugged = false;
    bool m_rebooting = false;
    bool m_cablePulled = false;
    bool m_leftOnControl = false;  // once: a later identification is answered
    CInstrumentMemory m_memory;
    InstrumentRecord m_record;
    DisplayState m_display;
    std::map<std::pair<std::uint32_t, std::uint32_t>, int> m_arrivals;
    bool m_dispatched = false;
    Outcome m_outcome;
    std::vector<std::uint8_t> m_sendBuffer;
    std::vector<std::string> m_log;

    CInstrumentPort m_port;
    CCtrlResponder m_ctrl;
    CITResponder m_it;
    CUIResponder m_ui;

    std::mutex m_logLock;  // one line at a time to the handler
    LogHandler m_logHandler;
};

}  // namespace Sim
