/*
 * Encodes and decodes the four fields that name a memory range. The message id comes from the
 * object, so the same code serves CReqXfrBegin with id 2 and CReqMemDump with id 14.
 */
#include "talq/protocol/it/MemRangeBase.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

std::uint32_t CMemRangeBase::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, msgId, &midi);
    PutField16(midi, stream, memory);
    PutField16(midi, stream, region);
    PutField32(midi, stream, address);
    PutField32(midi, stream, length);
    WriteTrailer(stream);
    return FrameLength(stream);
}

// Takes the fields in the order Write puts them: two of 16 bits, then two of 32. Swapping address
// and length here would still read the same number of fields but exchange their meaning.
std::uint32_t CMemRangeBase::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, msgId, &header);
    memory = int(GetField16(header.midi, stream));
    region = std::uint16_t(GetField16(header.midi, stream));
    address = GetField32(header.midi, stream);
    length = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
