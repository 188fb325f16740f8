#pragma once

// The instrument's side of IT, offered in update mode: its memory layout,
// sector erase, and transfers into flash or RAM with their checks, plus the
// faults its settings ask for. Requests it does not serve are answered with
// kITRefused. Runs inside CInstrument::Receive, under the instrument's lock.

#include "talq/protocol/it/ITBase.h"

namespace Sim {

class CInstrument;

class CITResponder : public Talq::Protocol::IT::CITBase {
public:
    CITResponder(CInstrument& owner, Talq::Port::CPortBase* port, std::uint32_t version)
        : CITBase(port, version), m_owner(owner)
    {
    }

    void OnReqIdentify(const Talq::Protocol::IT::CReqIdentify& msg) override;
    void OnReqUpdRefChecksum(const Talq::Protocol::IT::CReqUpdRefChecksum& msg) override;
    void OnReqChecksum(const Talq::Protocol::IT::CReqChecksum& msg) override;
    void OnReqMemWrite(const Talq::Protocol::IT::CReqMemWrite& msg) override;
    void OnReqMemDump(const Talq::Protocol::IT::CReqMemDump& msg) override;
    void OnReqReset(const Talq::Protocol::IT::CReqReset& msg) override;
    void OnReqErase(const Talq::Protocol::IT::CReqErase& msg) override;
    void OnReqXfrEnd(const Talq::Protocol::IT::CReqXfrEnd& msg) override;
    void OnReqXfrData(const Talq::Protocol::IT::CReqXfrData& msg) override;
    void OnReqXfrBegin(const Talq::Protocol::IT::CReqXfrBegin& msg) override;
    void OnQryInfo(const Talq::Protocol::IT::CQryInfo& msg) override;
    // Answers the host does not send: recorded, not answered.
    void OnAckIdentify(const Talq::Protocol::IT::CAckIdentify& msg) override;
    void OnAckUpdRefChecksum(const Talq::Protocol::IT::CAckUpdRefChecksum& msg) override;
    void OnRpyChecksum(const Talq::Protocol::IT::CRpyChecksum& msg) override;
    void OnAckMemWrite(const Talq::Protocol::IT::CAckMemWrite& msg) override;
    void OnAckMemDump(const Talq::Protocol::IT::CAckMemDump& msg) override;
    void OnAckReset(const Talq::Protocol::IT::CAckReset& msg) override;
    void OnAckErase(const Talq::Protocol::IT::CAckErase& msg) override;
    void OnAckXfrEnd(const Talq::Protocol::IT::CAckXfrEnd& msg) override;
    void OnAckXfrData(const Talq::Protocol::IT::CAckXfrData& msg) override;
    void OnAckXfrBegin(const Talq::Protocol::IT::CAckXfrBegin& msg) override;
    void OnRpyInfo(const Talq::Protocol::IT::CRpyInfo& msg) override;

private:
    // Sends an acknowledgement of the CAckBase shape.
    void Ack(Talq::Protocol::IT::CAckBase& ack, const char* name);

    CInstrument& m_owner;
};

}  // namespace Sim
