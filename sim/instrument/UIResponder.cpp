/*
 * Plays the instrument's part in the display protocol. Each handler reports its message to the
 * owner's Arrived, and where more work follows, a false return ends the handler with no reply and
 * no change to the display. The info query and the begin and end requests then answer through the
 * owner's Reply. Text and progress requests get no answer; they update the owner's record and its
 * current display instead.
 */
#include "sim/instrument/UIResponder.h"

#include <algorithm>

#include "sim/instrument/Instrument.h"
#include "sim/instrument/MessageText.h"

namespace Sim {

using namespace Talq::Protocol::UI;

namespace {
constexpr std::uint32_t kUIOk = 0;
constexpr std::uint32_t kUIFailed = 1;
}  // namespace

void CUIResponder::OnQryInfo(const CQryInfo&)
{
    if (!m_owner.Arrived("CQryInfo", ""))
        return;
    const InstrumentSettings& s = m_owner.Settings();
    CRpyInfo reply(this);
    std::string summary;
    if (s.failUiInfo) {
        reply.result = kUIFailed;
        summary = ResultText(reply.result);
    } else {
        reply.result = kUIOk;
        // Capped at kMaxEntries because copy_n below writes this many entries into the reply
        // without a bounds check of its own. Configured entries past the cap are left out, and the
        // reply still says success.
        reply.count = static_cast<std::uint32_t>(std::min<std::size_t>(s.uiInfo.size(), CRpyInfo::kMaxEntries));
        std::copy_n(s.uiInfo.begin(), reply.count, reply.entries);
        summary = ResultText(reply.result) + ", " + std::to_string(reply.count) + " entries";
        for (std::uint32_t i = 0; i < reply.count; ++i)
            summary += " (" + std::to_string(reply.entries[i].kind) + ", " +
                       std::to_string(reply.entries[i].variant) + ", " + std::to_string(reply.entries[i].param) + ")";
    }
    m_owner.Reply(reply, "CRpyInfo", summary);
}

void CUIResponder::OnReqBegin(const CReqBegin&)
{
    if (!m_owner.Arrived("CReqBegin", ""))
        return;
    CAckBegin reply(this);
    reply.result = kUIOk;
    m_owner.Reply(reply, "CAckBegin", ResultText(reply.result));
}

void CUIResponder::OnReqEnd(const CReqEnd&)
{
    if (!m_owner.Arrived("CReqEnd", ""))
        return;
    CAckEnd reply(this);
    reply.result = kUIOk;
    m_owner.Reply(reply, "CAckEnd", ResultText(reply.result));
}

void CUIResponder::OnReqText(const CReqText& msg)
{
    // The reader keeps at most 32 bytes and ends them with a 0 byte; a 0
    // byte inside the text ends it early, as on the instrument's display.
    const std::string text(msg.GetText());
    if (!m_owner.Arrived("CReqText", "\"" + text + "\""))
        return;
    InstrumentRecord& record = m_owner.m_record;
    record.displayTexts.push_back(text);
    // This list mixes texts and progress in order of arrival, told apart by prefix: the text
    // "Erasing" followed by 40 percent gives "T:Erasing", "P:40". displayTexts and displayProgress
    // hold one kind each.
    record.display.push_back("T:" + text);
    m_owner.m_display.text = text;
}

void CUIResponder::OnReqProgress(const CReqProgress& msg)
{
    const int percent = static_cast<int>(msg.percent);
    if (!m_owner.Arrived("CReqProgress", std::to_string(percent) + "%"))
        return;
    InstrumentRecord& record = m_owner.m_record;
    record.displayProgress.push_back(percent);
    record.display.push_back("P:" + std::to_string(percent));
    m_owner.m_display.progress = percent;
}

// The result of Arrived is ignored here because nothing would follow it either way.
void CUIResponder::OnRpyInfo(const CRpyInfo&) { m_owner.Arrived("CRpyInfo", ""); }
void CUIResponder::OnAckEnd(const CAckEnd&) { m_owner.Arrived("CAckEnd", ""); }
void CUIResponder::OnAckBegin(const CAckBegin&) { m_owner.Arrived("CAckBegin", ""); }

}  // namespace Sim
