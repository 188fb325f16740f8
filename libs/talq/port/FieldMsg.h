#pragma once

// Base of a message whose body is one list of fields, named once in the
// message's member template Fields (see FieldIo.h); Write and Read walk
// that list between the port's header and trailer, with the results and
// failures described in MsgBase.h. A message whose two directions differ in
// more than their direction (a count filled in once the body is written, a
// claim checked against the frame before it is believed) derives from
// CMsgBase and spells both out.

#include <cstdint>

#include "talq/port/MsgBase.h"
#include "talq/port/MsgHeader.h"
#include "talq/streams/FieldIo.h"

namespace Talq::Port {

template <class Msg>
class CFieldMsg : public CMsgBase {
public:
    CFieldMsg(CProtocolBase* protocol, std::uint32_t msgId) : CMsgBase(protocol), m_msgId(msgId) {}

    std::uint32_t Write(CBitStreamO& stream) final
    {
        bool midi = false;
        WriteHeader(stream, m_msgId, &midi);
        CFieldWriter io(stream, midi);
        static_cast<Msg&>(*this).Fields(io);
        WriteTrailer(stream);
        return FrameLength(stream);
    }

    std::uint32_t Read(CBitStreamI& stream) final
    {
        MsgHeader header;
        ReadHeader(stream, m_msgId, &header);
        CFieldReader io(stream, header.midi);
        static_cast<Msg&>(*this).Fields(io);
        ReadTrailer(stream);
        return BytesRead(stream);
    }

    std::uint32_t GetMsgId() const { return m_msgId; }

private:
    std::uint32_t m_msgId;
};

}  // namespace Talq::Port
