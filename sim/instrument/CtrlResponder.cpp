/*
 * Plays the instrument's end of the Ctrl protocol, with settings, mode, memory and record all kept
 * by the owning instrument. Each handler first reports the message through Arrived; where that
 * returns false, a request ends there without an answer or an effect. Queries then fill a reply
 * and send it through Reply together with a line of text for the log, while reboot and code start
 * change or record something in the owner and send nothing back.
 */
#include "sim/instrument/CtrlResponder.h"

#include <algorithm>

#include "sim/instrument/Instrument.h"
#include "sim/instrument/MessageText.h"
#include "talq/protocol/ctrl/SwType.h"

namespace Sim {

using namespace Talq::Protocol::Ctrl;

void CCtrlResponder::OnQryVersion(const CQryVersion&)
{
    if (!m_owner.Arrived("CQryVersion", ""))
        return;
    const ComponentVersion running = m_owner.Running();
    CRpyVersion reply(this);
    // Only swType means something to the updater; the rest is filled as the
    // instrument describes itself: version as major and minor, hardware,
    // release build, version and build in full, product number.
    reply.byte1 = static_cast<std::uint8_t>(running.version / 100);
    // The last two decimal digits, with the hundreds already in byte1: version 512 goes out as 5
    // and 12, and 507 as 5 and 7. word2 still carries the number undivided.
    reply.byte2 = static_cast<std::uint8_t>(running.version % 100);
    reply.word1 = m_owner.Settings().hardwareRevision;
    // The mode's enum value itself goes out as the software type, so renumbering Mode would change
    // what the host reads.
    reply.swType = static_cast<int>(m_owner.m_mode);
    reply.byte3 = 0;
    reply.word2 = running.version;
    reply.word3 = running.build;
    reply.dword1 = 45;
    m_owner.Reply(reply, "CRpyVersion",
                  "swType " + std::to_string(reply.swType) + ", " + VersionText(running.version, running.build));
}

void CCtrlResponder::OnQryProtocol(const CQryProtocol&)
{
    if (!m_owner.Arrived("CQryProtocol", ""))
        return;
    const InstrumentSettings& s = m_owner.Settings();
    CRpyProtocol reply(this);
    std::string summary;
    // Marks a protocol as supported, stores its version under the same id and adds it to the log
    // text, as in "UI 2, Ctrl 1". Ids not offered stay as the reply's constructor left them.
    auto offer = [&](std::uint32_t id, int version, const char* name) {
        reply.supported[id] = true;
        reply.version[id] = version;
        summary += (summary.empty() ? "" : ", ") + std::string(name) + " " + std::to_string(version);
    };
    // IT is offered only in update mode, and only if the settings give it a version; the same
    // settings in the operating system leave it out.
    if (m_owner.m_mode == Mode::UpdateMode && s.itVersion)
        offer(2, *s.itVersion, "IT");
    if (s.uiVersion)
        offer(6, *s.uiVersion, "UI");
    // Offered in both modes and without a condition, unlike the two above.
    offer(7, s.ctrlVersion, "Ctrl");
    m_owner.Reply(reply, "CRpyProtocol", summary);
}

void CCtrlResponder::OnQryVersionSpec(const CQryVersionSpec& msg)
{
    if (!m_owner.Arrived("CQryVersionSpec", "swType " + std::to_string(msg.swType)))
        return;
    const InstrumentSettings& s = m_owner.Settings();
    CRpyVersionSpec reply(this);
    ComponentVersion component;
    // Stays true unless the flash holds nothing to report, the type is not one of the four below,
    // or the settings withhold it.
    bool known = true;
    switch (msg.swType) {
    case kSwOs:
        // In its operating system it reports what runs; in update mode what
        // the flash holds, if that would boot.
        if (m_owner.m_mode == Mode::OperatingSystem)
            component = m_owner.m_runningOs;
        else
            known = m_owner.FlashOs(component);
        break;
    case kSwTp: component = s.tp; break;
    case kSwUpdate: component = s.update; break;
    case kSwBoot: component = s.boot; break;
    default: known = false; break;
    }
    const auto& unreported = s.unreportedComponents;
    // Checked after the switch, so the settings can withhold any component, even one whose version
    // was just found.
    if (std::find(unreported.begin(), unreported.end(), msg.swType) != unreported.end())
        known = false;
    // For an unknown component the reply keeps its constructor's values. The "result 3" in the log
    // is fixed text, not read from the reply, so the two must be kept in step.
    if (known) {
        reply.result = 0;
        reply.version = component.version;
        reply.build = component.build;
    }
    m_owner.Reply(reply, "CRpyVersionSpec",
                  known ? "result 0, " + VersionText(reply.version, reply.build) : "result 3 (cannot report)");
}

void CCtrlResponder::OnReqReboot(const CReqReboot& msg)
{
    if (!m_owner.Arrived("CReqReboot", "target " + std::to_string(msg.target)))
        return;
    // Reboot is not acknowledged: the instrument just goes.
    if (msg.target == kSwUpdate) {
        // With this setting a request for update mode still causes a reboot, but the instrument
        // comes back in its operating system.
        const bool stay = m_owner.Settings().stayInOsOnUpdateReboot;
        m_owner.RequestReboot(stay ? Mode::OperatingSystem : Mode::UpdateMode);
    } else if (msg.target == kSwOs) {
        m_owner.RequestReboot(Mode::OperatingSystem);
    } else {
        // Any other target leaves the mode alone and shows only in the log.
        m_owner.Log("   reboot target " + std::to_string(msg.target) + " is not one it can run: stays");
    }
}

void CCtrlResponder::OnReqBoot(const CReqBoot& msg)
{
    if (!m_owner.Arrived("CReqBoot", "address " + HexText(msg.address)))
        return;
    // Not acknowledged either way; the record tells whether it started.
    const bool loaded = m_owner.m_mode == Mode::UpdateMode && m_owner.m_memory.IsLoaded(msg.address);
    // Refused starts are recorded too, with false. Code counts as loaded only in update mode, so
    // the same address is refused while the operating system runs.
    m_owner.m_record.codeStarts.emplace_back(msg.address, loaded);
    m_owner.Log(loaded ? "   code started at " + HexText(msg.address)
                       : "   refused: no code loaded at " + HexText(msg.address));
}

void CCtrlResponder::OnReqSetSerial(const CReqSetSerial& msg)
{
    if (!m_owner.Arrived("CReqSetSerial", "serial " + std::to_string(msg.serial)))
        return;
    CAckSetSerial reply(this);
    // The serial is logged on arrival and accepted whatever its value; it is not stored here.
    reply.result = 0;
    m_owner.Reply(reply, "CAckSetSerial", "result 0");
}

// With no answer to send, the result of Arrived is not needed in these four.
void CCtrlResponder::OnAckSetSerial(const CAckSetSerial&) { m_owner.Arrived("CAckSetSerial", ""); }
void CCtrlResponder::OnRpyVersionSpec(const CRpyVersionSpec&) { m_owner.Arrived("CRpyVersionSpec", ""); }
void CCtrlResponder::OnRpyProtocol(const CRpyProtocol&) { m_owner.Arrived("CRpyProtocol", ""); }
void CCtrlResponder::OnRpyVersion(const CRpyVersion&) { m_owner.Arrived("CRpyVersion", ""); }

}  // namespace Sim
