#include "talq/protocol/it/ReqMemWrite.h"

#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

bool CReqMemWrite::HasParam() const
{
    return m_protocol && m_protocol->GetVersion() >= kParamFromVersion;
}

std::uint32_t CReqMemWrite::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    PutField16(midi, stream, std::uint32_t(memory));
    PutField16(midi, stream, region);
    PutField32(midi, stream, address);
    if (HasParam())
        PutField32(midi, stream, param);
    PutField32(midi, stream, length);
    PutBlock(midi, stream, data, length);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqMemWrite::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    memory = int(GetField16(header.midi, stream));
    region = std::uint16_t(GetField16(header.midi, stream));
    address = GetField32(header.midi, stream);
    if (HasParam())
        param = GetField32(header.midi, stream);
    length = GetField32(header.midi, stream);
    data = GetBlock(header.midi, stream, length);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
