#pragma once

// Drives the instrument through a whole operating-system update: reads its
// versions when it connects, reboots it into its update mode, has the
// image-transfer client write the container, reboots it into the new
// operating system and compares the version it then reports with the
// carried one. The Ctrl protocol client on the USB port.
//
// A state machine on the GUI thread: the port delivers connections,
// replies and errors, the transfer client reports through IITFinish, the
// reply time-out is a toolkit timer and the bound on a restart another. It
// never waits. It tells its followers (IUpdateObserver) of every step, text
// and failure.

#include <chrono>
#include <cstdint>
#include <memory>

#include "orbo/port/TimeoutHandler.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "update/ITFinish.h"
#include "update/RestartBound.h"
#include "update/UpdateEvents.h"
#include "update/UpdateObserver.h"

class CITProtocol;
namespace Orbo::Port {
class CPortUSB;
}

class CUpdateEngine : public Talq::Protocol::Ctrl::CCtrlBase,
                      public IITFinish,
                      public Orbo::Port::CTimeoutHandler {
public:
    enum State : int {
        Idle = 0,
        Halted = 1,
        AwaitBootVersion = 5,
        AwaitUpdateVersion = 6,
        AwaitOsVersion = 7,
        AwaitTpVersion = 8,
        AwaitVersion = 9,
        AwaitUpdateMode = 10,
        RebootingToUpdate = 11,
        AwaitProtocol = 12,
        StartingTransfer = 13,
        Transferring = 14,
        Restarting = 17,
        AwaitRestart = 18,
    };

    using VersionEntry = ComponentVersion;

    static constexpr int kReplyTimeoutMs = 60000;
    static constexpr int kComponents = InstrumentIdentity::kComponents;

    // Registers on port as its last step; observer (not owned, may be null)
    // is its first follower.
    CUpdateEngine(IUpdateObserver* observer, Orbo::Port::CPortUSB* port);
    ~CUpdateEngine() override;

    // Followers after the first, told in the order they were added. Not
    // owned; each outlives the engine or leaves first.
    void AddObserver(IUpdateObserver* observer) { m_events.Add(observer); }
    void RemoveObserver(IUpdateObserver* observer) { m_events.Remove(observer); }

    // Checks the carried container and its first image and tells its
    // version (ContainerAccepted); false after showing what is wrong.
    bool ValidateResource(const std::uint8_t* data, std::uint32_t size);
    // Starts an update with the container, whose first image's version the
    // instrument must report afterwards; false after showing why not.
    bool StartUpdate(const std::uint8_t* data, std::uint32_t size);
    // An update runs: not Idle and not Halted.
    bool IsBusy() const { return m_state != Idle && m_state != Halted; }

    State GetState() const { return m_state; }
    // The version and build of the container's first image, as the last
    // successful ValidateResource read them; 0xFFFF before.
    int GetExpectedVersion() const { return m_expectedVersion; }
    int GetExpectedBuild() const { return m_expectedBuild; }
    const VersionEntry& GetVersion(int swType) const { return m_identity.versions[swType]; }
    // The connected instrument as the engine last identified it.
    const InstrumentIdentity& GetIdentity() const { return m_identity; }

    // How long the engine waits for the instrument to come back after it
    // asked it to restart (into update mode or into the new system),
    // counted from the request; 0, the default, waits for as long as it
    // takes: a person watches the window. Any length is held.
    void SetRebootWait(std::chrono::milliseconds wait) { m_rebootWait = wait; }
    void SetRebootWait(int milliseconds) { SetRebootWait(std::chrono::milliseconds(milliseconds)); }
    // The instrument is restarting under that bound.
    bool IsRestartBoundArmed() const { return m_restartBound.IsArmed(); }

    // The transfer client of the latest run; null before the first.
    CITProtocol* GetTransfer() const { return m_transfer.get(); }

    // Whether a version is named with its build: the odd ones, which are
    // not releases.
    static bool NamesBuild(int version) { return version % 2 != 0; }
    // "v3.10" for 310; the build is added where NamesBuild: "v3.11, build 7",
    // a text to translate.
    static CShownText FormatVersion(int version, int build);
    // The version alone, as FormatVersion begins: v1.21.
    static wxString VersionNumber(int version);

    void OnConnect() override;
    void OnDisconnect() override;
    void OnError(const Talq::Port::PortError& error) override;

    void OnRpyVersionSpec(const Talq::Protocol::Ctrl::CRpyVersionSpec& msg) override;
    void OnRpyProtocol(const Talq::Protocol::Ctrl::CRpyProtocol& msg) override;
    void OnRpyVersion(const Talq::Protocol::Ctrl::CRpyVersion& msg) override;
    // The instrument's side of the protocol: nothing for the updater.
    void OnReqSetSerial(const Talq::Protocol::Ctrl::CReqSetSerial&) override {}
    void OnQryVersionSpec(const Talq::Protocol::Ctrl::CQryVersionSpec&) override {}
    void OnReqBoot(const Talq::Protocol::Ctrl::CReqBoot&) override {}
    void OnReqReboot(const Talq::Protocol::Ctrl::CReqReboot&) override {}
    void OnQryProtocol(const Talq::Protocol::Ctrl::CQryProtocol&) override {}
    void OnQryVersion(const Talq::Protocol::Ctrl::CQryVersion&) override {}
    void OnAckSetSerial(const Talq::Protocol::Ctrl::CAckSetSerial&) override {}

    virtual void OnInstrumentConnected(std::uint16_t version, std::uint16_t build);
    virtual void OnInstrumentDisconnected();

    void ITProtocolFinished(bool ok) override;
    void CodeSectionStarted(std::uint32_t address) override;
    void GetInstrumentInfo(std::uint32_t* productId, std::uint16_t* version,
                           std::uint16_t* build) override;

protected:
    void OnTimeout() override;

private:
    bool BeginSession();
    // Shows why a container is refused; false.
    bool Refuse(const CShownText& status, const CShownText& message);
    void Show(const CShownText& text) { m_events.TextShown(text); }
    // Tells what USB says of the connected instrument; its versions follow.
    void IdentifyInstrument();
    void ReportInstrumentVersions();
    void FinishVersionChain();
    void FillVersion(int swType, const Talq::Protocol::Ctrl::CRpyVersionSpec& msg);
    void StartTransfer(const Talq::Protocol::Ctrl::CRpyProtocol& msg);
    // Ends the run: no time-out of the engine or the client stays armed;
    // the observer hears why when the engine was busy.
    void Halt(UpdateOutcome why = UpdateOutcome::Failed);

    // Writes msg into the buffer and sends it; queries arm the time-out.
    // A message that does not fit the instrument's largest frame halts the
    // run with the text that says so; false then.
    bool SendMessage(Talq::Port::CMsgBase& msg);
    void SendQuery(Talq::Port::CMsgBase& msg, State next);
    void QueryVersionSpec(int swType, State next);
    void Reboot(int target, State next);
    // Arms the bound on a restart, when there is one.
    void AwaitReturn();
    bool AwaitingReturn() const;
    void OnRestartBoundExpired();

    // The connected device's product name, or null without its record.
    const wxString* ProductName() const;
    // Says that the instrument has gone and halts the run so.
    void LoseContact();

    bool m_uiAvailable = false;
    int m_itVersion = 1;
    InstrumentIdentity m_identity;
    State m_state = Idle;
    CUpdateEvents m_events;
    Orbo::Port::CPortUSB* m_usbPort;  // not owned
    std::unique_ptr<CITProtocol> m_transfer;
    int m_rebootAttempts = 0;
    std::chrono::milliseconds m_rebootWait{0};
    // Its own timer: the reply time-out's stops and starts never touch it.
    CRestartBound m_restartBound{[this] { OnRestartBoundExpired(); }};
    std::uint32_t m_containerSize = 0;
    const std::uint8_t* m_containerData = nullptr;  // not owned: the window's resource
    int m_expectedVersion = 0xFFFF;
    int m_expectedBuild = 0xFFFF;
    std::uint32_t m_bufferSize = 0;
    std::unique_ptr<std::uint8_t[]> m_buffer;
};
