/*
 * Moves one field at a time between a message and its bit stream, plain or MIDI-packed. For a
 * packed field a temporary MIDI stream is laid over the bit stream at its current byte; FinishPut
 * or FinishGet then completes the last byte, passes on a failure and advances the bit stream.
 * Writer and reader must use the same midi flag, since the two forms differ in length.
 */
#include "talq/streams/FieldCodec.h"

#include <cstring>

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/MIDIStreamI.h"
#include "talq/streams/MIDIStreamO.h"

namespace Talq {

namespace {

// One per thread: the virtual instrument decodes on threads of its own.
thread_local std::uint8_t t_midiBlock[kMidiBlockMax];

// Pads the MIDI field to a whole byte and moves the bit stream past it.
void FinishPut(CBitStreamO& out, std::uint32_t start, CMIDIStreamO& midi)
{
    // 16 bits are padded to 21, which makes 3 bytes, and 32 bits to 35, which makes 5.
    while (midi.GetPos() % 7 != 0)
        midi.WriteBit(false);
    // The MIDI stream has a failure flag of its own; without this copy the bit stream would not
    // show the lost bits.
    if (midi.Failed())
        out.SetFailed();
    out.SetPos(start + midi.GetBytesUsed() * 8);
}

void FinishGet(CBitStreamI& in, std::uint32_t start, CMIDIStreamI& midi)
{
    // Skips the writer's padding so that both sides end at the same byte; the skipped bits are not
    // checked.
    while (midi.GetPos() % 7 != 0)
        midi.ReadBit();
    if (midi.Failed())
        in.SetFailed();
    in.SetPos(start + midi.GetBytesUsed() * 8);
}

void PutMidiBits(CBitStreamO& out, std::uint32_t value, std::uint32_t count)
{
    const std::uint32_t start = out.GetPos();
    CMIDIStreamO midi(out);
    midi.WriteBits(value, count);
    FinishPut(out, start, midi);
}

std::uint32_t GetMidiBits(CBitStreamI& in, std::uint32_t count)
{
    const std::uint32_t start = in.GetPos();
    CMIDIStreamI midi(in);
    const std::uint32_t value = midi.ReadBits(count);
    FinishGet(in, start, midi);
    // Gives 0 rather than a value partly made of missing bits.
    return midi.Failed() ? 0 : value;
}

}  // namespace

void PutField16(bool midi, CBitStreamO& out, std::uint32_t value)
{
    if (midi)
        PutMidiBits(out, value & 0xFFFF, 16);
    else
        out.Write16(value);
}

void PutField32(bool midi, CBitStreamO& out, std::uint32_t value)
{
    if (midi)
        PutMidiBits(out, value, 32);
    else
        out.Write32(value);
}

void PutBlock(bool midi, CBitStreamO& out, const std::uint8_t* bytes, std::uint32_t length)
{
    if (!bytes && length > 0) {
        out.SetFailed();
        return;
    }
    if (midi) {
        const std::uint32_t start = out.GetPos();
        CMIDIStreamO stream(out);
        for (std::uint32_t i = 0; i < length; ++i)
            stream.WriteByte(bytes[i]);
        FinishPut(out, start, stream);
        return;
    }
    const std::uint32_t pos = out.GetPos();
    // Summed in 64 bits: a length of 0x20000000 is 2^32 bits and would wrap to 0 in 32.
    if (std::uint64_t(pos) + std::uint64_t(length) * 8 > out.GetSize()) {
        out.SetFailed();
        out.SetPos(out.GetSize());
        return;
    }
    // A block of length 0 may come with a null pointer, which memcpy must not receive.
    if (pos % 8 == 0) {
        // Whole bytes at a byte boundary: the bulk of every data frame.
        if (length > 0)
            std::memcpy(out.GetBuffer() + pos / 8, bytes, length);
        out.SetPos(pos + length * 8);
        return;
    }
    for (std::uint32_t i = 0; i < length; ++i)
        out.Write8(bytes[i]);
}

std::uint32_t GetField16(bool midi, CBitStreamI& in)
{
    return midi ? GetMidiBits(in, 16) : in.Read16();
}

std::uint32_t GetField32(bool midi, CBitStreamI& in)
{
    return midi ? GetMidiBits(in, 32) : in.Read32();
}

const std::uint8_t* GetBlock(bool midi, CBitStreamI& in, std::uint32_t length)
{
    if (midi) {
        // Refused before the loop, because t_midiBlock has no room beyond kMidiBlockMax.
        if (length > kMidiBlockMax) {
            in.SetFailed();
            return nullptr;
        }
        const std::uint32_t start = in.GetPos();
        CMIDIStreamI stream(in);
        for (std::uint32_t i = 0; i < length; ++i)
            t_midiBlock[i] = std::uint8_t(stream.ReadByte());
        FinishGet(in, start, stream);
        // Also null when an earlier field had already failed the stream.
        return in.Failed() ? nullptr : t_midiBlock;
    }
    // Plain blocks stay in the frame; only whole bytes at a byte boundary.
    const std::uint32_t pos = in.GetPos();
    // A pointer cannot start inside a byte, so an unaligned position fails the stream.
    if (pos % 8 != 0 || length > in.BytesLeft()) {
        in.SetFailed();
        in.SetPos(in.GetSize());
        return nullptr;
    }
    // Cannot overflow, as length is at most BytesLeft here.
    in.SetPos(pos + length * 8);
    return in.GetBuffer() + pos / 8;
}

}  // namespace Talq
