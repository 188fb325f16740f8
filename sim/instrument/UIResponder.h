#pragma once

// The instrument's side of UI: what its display offers, opening and closing
// it for the updater, and the texts and progress shown on it. Runs inside
// CInstrument::Receive, under the instrument's lock.

#include "talq/protocol/ui/UIBase.h"

namespace Sim {

class CInstrument;

class CUIResponder : public Talq::Protocol::UI::CUIBase {
public:
    CUIResponder(CInstrument& owner, Talq::Port::CPortBase* port) : CUIBase(port), m_owner(owner) {}

    void OnReqProgress(const Talq::Protocol::UI::CReqProgress& msg) override;
    void OnReqText(const Talq::Protocol::UI::CReqText& msg) override;
    void OnQryInfo(const Talq::Protocol::UI::CQryInfo& msg) override;
    void OnReqEnd(const Talq::Protocol::UI::CReqEnd& msg) override;
    void OnReqBegin(const Talq::Protocol::UI::CReqBegin& msg) override;
    // Answers the host does not send: recorded, not answered.
    void OnRpyInfo(const Talq::Protocol::UI::CRpyInfo& msg) override;
    void OnAckEnd(const Talq::Protocol::UI::CAckEnd& msg) override;
    void OnAckBegin(const Talq::Protocol::UI::CAckBegin& msg) override;

private:
    CInstrument& m_owner;
};

}  // namespace Sim
