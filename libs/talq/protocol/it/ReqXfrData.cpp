/*
 * Encodes and decodes one block of transfer data as a 32-bit length followed by that many bytes.
 */
#include "talq/protocol/it/ReqXfrData.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CReqXfrData::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    PutField32(midi, stream, length);
    // Reads length bytes through data, so the caller must keep both in agreement until Write
    // returns.
    PutBlock(midi, stream, data, length);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CReqXfrData::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    length = GetField32(header.midi, stream);
    // GetBlock needs the byte count, so length has to be decoded first.
    data = GetBlock(header.midi, stream, length);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
