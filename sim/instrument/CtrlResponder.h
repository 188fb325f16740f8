#pragma once

// The instrument's side of Ctrl: answers the version, protocol and
// component queries with the running mode's numbers, reboots on request and
// starts code that a transfer put in RAM. Runs inside CInstrument::Receive,
// under the instrument's lock.

#include "talq/protocol/ctrl/CtrlBase.h"

namespace Sim {

class CInstrument;

class CCtrlResponder : public Talq::Protocol::Ctrl::CCtrlBase {
public:
    CCtrlResponder(CInstrument& owner, Talq::Port::CPortBase* port) : CCtrlBase(port), m_owner(owner) {}

    void OnReqSetSerial(const Talq::Protocol::Ctrl::CReqSetSerial& msg) override;
    void OnQryVersionSpec(const Talq::Protocol::Ctrl::CQryVersionSpec& msg) override;
    void OnReqBoot(const Talq::Protocol::Ctrl::CReqBoot& msg) override;
    void OnReqReboot(const Talq::Protocol::Ctrl::CReqReboot& msg) override;
    void OnQryProtocol(const Talq::Protocol::Ctrl::CQryProtocol& msg) override;
    void OnQryVersion(const Talq::Protocol::Ctrl::CQryVersion& msg) override;
    // Answers the host does not send: recorded, not answered.
    void OnAckSetSerial(const Talq::Protocol::Ctrl::CAckSetSerial& msg) override;
    void OnRpyVersionSpec(const Talq::Protocol::Ctrl::CRpyVersionSpec& msg) override;
    void OnRpyProtocol(const Talq::Protocol::Ctrl::CRpyProtocol& msg) override;
    void OnRpyVersion(const Talq::Protocol::Ctrl::CRpyVersion& msg) override;

private:
    CInstrument& m_owner;
};

}  // namespace Sim
