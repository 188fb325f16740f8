/*
 * Writes and reads the version record, eight fields in a fixed order that Write and Read must
 * share, as nothing in the body marks where a field starts. The port's midi flag selects the
 * coding of the wider fields and the mask of the single bytes. Unpacked, the body takes 14 bytes.
 */
#include "talq/protocol/ctrl/RpyVersion.h"

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::Ctrl {

std::uint32_t CRpyVersion::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    // Raw bytes are not packed: keep them MIDI-safe by hand.
    const std::uint32_t byteMask = midi ? 0x7F : 0xFF;
    // With midi set, a value of 0x81 goes out as 0x01: the top bit is lost, and Read cannot
    // restore it.
    stream.Write8(byte1 & byteMask);
    stream.Write8(byte2 & byteMask);
    PutField16(midi, stream, word1);
    stream.Write8(std::uint32_t(swType) & byteMask);
    stream.Write8(std::uint32_t(byte3) & byteMask);
    PutField16(midi, stream, word2);
    PutField16(midi, stream, word3);
    PutField32(midi, stream, dword1);
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CRpyVersion::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    byte1 = std::uint8_t(stream.Read8());
    byte2 = std::uint8_t(stream.Read8());
    word1 = std::uint16_t(GetField16(header.midi, stream));
    swType = int(stream.Read8());
    byte3 = int(stream.Read8());
    word2 = std::uint16_t(GetField16(header.midi, stream));
    word3 = std::uint16_t(GetField16(header.midi, stream));
    dword1 = GetField32(header.midi, stream);
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::Ctrl
