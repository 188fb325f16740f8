/*
 * Gives a test the receiving end of a port. A recorder registers with a CTestPort while it is
 * built; when the test delivers a frame, the protocol base decodes it and calls the handler for
 * the message's class. CRecorder holds what the families share, and one derived class per family
 * overrides the handlers, which end in Record. Some handlers also keep the message or a part of it
 * in a last member, for checks on single values. The port must be built before the recorder and
 * outlive it.
 */
#pragma once

// Dispatchers of the tests' own for the three families: every handler
// records which message class it got and the frame that the message writes
// again with the same protocol object. Comparing that frame with the one
// received proves that Read and Write agree field by field, for every
// message class, without restating the fields.

#include <cstdint>
#include <vector>

#include "TestPort.h"
#include "talq/protocol/ctrl/CtrlBase.h"
#include "talq/protocol/it/ITBase.h"
#include "talq/protocol/ui/UIBase.h"

namespace TalqTest {

// One entry per handler call, in the order of the calls.
struct Handled {
    std::uint32_t id;  // kId of the class whose handler ran
    Bytes frame;       // the message written again
};

// Base is the protocol class of one family.
template <class Base>
class CRecorder : public Base {
public:
    // The port goes to Base first, then args as they come, such as the version of an IT object.
    template <class... Args>
    explicit CRecorder(CTestPort* port, Args... args) : Base(port, args...)
    {
        // The derived recorder's own members do not exist yet at this point, so no frame may be
        // delivered until the whole object is built.
        port->RegisterProtocol(this);
    }
    // Runs while handled and errors still exist, so the port lets go of the object before they are
    // destroyed. It calls into the port, which is why tests declare the port first.
    ~CRecorder() override { this->GetPort()->UnregisterProtocol(this); }

    // Errors have their own list and do not count as handled messages.
    void OnError(const Talq::Port::PortError& error) override { errors.push_back(error.code); }

    std::vector<Handled> handled;
    std::vector<int> errors;

protected:
    // Msg is deduced from the handler's parameter, so the id recorded is that of the class, not a
    // number taken from the frame. A frame that reaches the wrong handler therefore shows as a
    // wrong id.
    template <class Msg>
    void Record(const Msg& msg)
    {
        // msg is const, and writing a copy leaves it as the handler got it.
        Msg copy = msg;
        handled.push_back({Msg::kId, WriteFrame(copy)});
    }
};

// Name is the class name without its leading C: ReqErase gives OnReqErase(const CReqErase&). The
// name is pasted unqualified, so it must be visible inside the recorder, which the using aliases
// provide.
#define TALQ_TEST_RECORD(Name) \
    void On##Name(const C##Name& msg) override { Record(msg); }

namespace CtrlMsgs = Talq::Protocol::Ctrl;

class CCtrlRecorder : public CRecorder<CtrlMsgs::CCtrlBase> {
public:
    using CRecorder::CRecorder;
    using CRpyVersion = CtrlMsgs::CRpyVersion;
    using CRpyProtocol = CtrlMsgs::CRpyProtocol;

    void OnRpyVersion(const CRpyVersion& msg) override
    {
        lastVersion = msg;
        Record(msg);
    }
    void OnRpyProtocol(const CRpyProtocol& msg) override
    {
        lastProtocol = msg;
        Record(msg);
    }
    void OnRpyVersionSpec(const CtrlMsgs::CRpyVersionSpec& msg) override
    {
        lastVersionSpec = msg;
        Record(msg);
    }
    void OnReqSetSerial(const CtrlMsgs::CReqSetSerial& msg) override { Record(msg); }
    void OnQryVersionSpec(const CtrlMsgs::CQryVersionSpec& msg) override { Record(msg); }
    void OnReqBoot(const CtrlMsgs::CReqBoot& msg) override { Record(msg); }
    void OnReqReboot(const CtrlMsgs::CReqReboot& msg) override { Record(msg); }
    void OnQryProtocol(const CtrlMsgs::CQryProtocol& msg) override { Record(msg); }
    void OnQryVersion(const CtrlMsgs::CQryVersion& msg) override { Record(msg); }
    void OnAckSetSerial(const CtrlMsgs::CAckSetSerial& msg) override { Record(msg); }

    // These start without a protocol object and mean nothing until a reply of their class has
    // arrived; look at handled to know whether one has.
    CRpyVersion lastVersion{nullptr};
    CRpyProtocol lastProtocol{nullptr};
    CtrlMsgs::CRpyVersionSpec lastVersionSpec{nullptr};
};

class CITRecorder : public CRecorder<Talq::Protocol::IT::CITBase> {
public:
    using CRecorder::CRecorder;

    void OnRpyInfo(const Talq::Protocol::IT::CRpyInfo& msg) override
    {
        lastInfo = msg;
        Record(msg);
    }
    void OnAckErase(const Talq::Protocol::IT::CAckErase& msg) override
    {
        lastResult = msg.result;
        Record(msg);
    }
    void OnReqXfrData(const Talq::Protocol::IT::CReqXfrData& msg) override
    {
        // Copies the bytes, since msg.data is just a pointer and a MIDI block lies in a decode
        // buffer that the thread uses again. A length of 0 leaves lastBlock empty.
        lastBlock.assign(msg.data, msg.data + msg.length);
        Record(msg);
    }

    using CReqIdentify = Talq::Protocol::IT::CReqIdentify;
    using CReqUpdRefChecksum = Talq::Protocol::IT::CReqUpdRefChecksum;
    using CReqChecksum = Talq::Protocol::IT::CReqChecksum;
    using CReqMemWrite = Talq::Protocol::IT::CReqMemWrite;
    using CReqMemDump = Talq::Protocol::IT::CReqMemDump;
    using CReqReset = Talq::Protocol::IT::CReqReset;
    using CReqErase = Talq::Protocol::IT::CReqErase;
    using CReqXfrEnd = Talq::Protocol::IT::CReqXfrEnd;
    using CReqXfrBegin = Talq::Protocol::IT::CReqXfrBegin;
    using CQryInfo = Talq::Protocol::IT::CQryInfo;
    using CAckIdentify = Talq::Protocol::IT::CAckIdentify;
    using CAckUpdRefChecksum = Talq::Protocol::IT::CAckUpdRefChecksum;
    using CRpyChecksum = Talq::Protocol::IT::CRpyChecksum;
    using CAckMemWrite = Talq::Protocol::IT::CAckMemWrite;
    using CAckMemDump = Talq::Protocol::IT::CAckMemDump;
    using CAckReset = Talq::Protocol::IT::CAckReset;
    using CAckXfrEnd = Talq::Protocol::IT::CAckXfrEnd;
    using CAckXfrData = Talq::Protocol::IT::CAckXfrData;
    using CAckXfrBegin = Talq::Protocol::IT::CAckXfrBegin;

    TALQ_TEST_RECORD(ReqIdentify)
    TALQ_TEST_RECORD(ReqUpdRefChecksum)
    TALQ_TEST_RECORD(ReqChecksum)
    TALQ_TEST_RECORD(ReqMemWrite)
    TALQ_TEST_RECORD(ReqMemDump)
    TALQ_TEST_RECORD(ReqReset)
    TALQ_TEST_RECORD(ReqErase)
    TALQ_TEST_RECORD(ReqXfrEnd)
    TALQ_TEST_RECORD(ReqXfrBegin)
    TALQ_TEST_RECORD(QryInfo)
    TALQ_TEST_RECORD(AckIdentify)
    TALQ_TEST_RECORD(AckUpdRefChecksum)
    TALQ_TEST_RECORD(RpyChecksum)
    TALQ_TEST_RECORD(AckMemWrite)
    TALQ_TEST_RECORD(AckMemDump)
    TALQ_TEST_RECORD(AckReset)
    TALQ_TEST_RECORD(AckXfrEnd)
    TALQ_TEST_RECORD(AckXfrData)
    TALQ_TEST_RECORD(AckXfrBegin)

    Talq::Protocol::IT::CRpyInfo lastInfo{nullptr};
    // Set by CAckErase alone; the other acknowledgements are recorded but leave it unchanged.
    std::uint32_t lastResult = 0;
    Bytes lastBlock;
};

class CUIRecorder : public CRecorder<Talq::Protocol::UI::CUIBase> {
public:
    using CRecorder::CRecorder;

    void OnRpyInfo(const Talq::Protocol::UI::CRpyInfo& msg) override
    {
        lastInfo = msg;
        Record(msg);
    }
    void OnReqText(const Talq::Protocol::UI::CReqText& msg) override
    {
        lastText = msg;
        Record(msg);
    }

    using CReqProgress = Talq::Protocol::UI::CReqProgress;
    using CQryInfo = Talq::Protocol::UI::CQryInfo;
    using CReqEnd = Talq::Protocol::UI::CReqEnd;
    using CReqBegin = Talq::Protocol::UI::CReqBegin;
    using CAckEnd = Talq::Protocol::UI::CAckEnd;
    using CAckBegin = Talq::Protocol::UI::CAckBegin;

    TALQ_TEST_RECORD(ReqProgress)
    TALQ_TEST_RECORD(QryInfo)
    TALQ_TEST_RECORD(ReqEnd)
    TALQ_TEST_RECORD(ReqBegin)
    TALQ_TEST_RECORD(AckEnd)
    TALQ_TEST_RECORD(AckBegin)

    Talq::Protocol::UI::CRpyInfo lastInfo{nullptr};
    // Each new text request replaces the one before; the whole sequence is in handled.
    Talq::Protocol::UI::CReqText lastText{nullptr};
};

#undef TALQ_TEST_RECORD

}  // namespace TalqTest
