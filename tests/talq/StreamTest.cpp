// Bit streams, MIDI streams and the field codec: byte layouts and bounds.

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

using namespace Talq;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The streams take sizes and positions in bits, not bytes.
std::uint32_t Bits(const Bytes& b)
{
    return std::uint32_t(b.size() * 8);
}

}  // namespace

TEST(BitStreamO, WritesBigEndianWholeValues)
{
    Bytes buf(6, 0);
    CBitStreamO out(buf.data(), Bits(buf));
    out.Write16(0xABCD);
    EXPECT_EQ(out.GetPos(), 16u);
    out.Write32(0x12345678);
    // 16 + 32 bits fill the six bytes exactly, and reaching the end is not yet a failure.
    EXPECT_EQ(out.GetPos(), 48u);
    EXPECT_EQ(buf, (Bytes{0xAB, 0xCD, 0x12, 0x34, 0x56, 0x78}));
    EXPECT_FALSE(out.Failed());
}

// bitPos counts from the top bit of the first byte, and value holds its count bits at the low end.
struct BitsAtCase {
    Bytes before;
    std::uint32_t bitPos, value, count;
    Bytes after;
};

TEST(BitStreamO, WriteBitsAtKeepsUncoveredBitsAndPos)
{
    // In the first case 101 goes to bit 4 of 0xFF, giving 1111 101 1, or 0xFB. In the second,
    // 101101 from bit 6 splits into 10 and 1101, giving 02 D0. The third ends on a byte edge, so
    // the last byte must stay. The fifth writes zeros over ones, which a plain OR would not do.
    const BitsAtCase cases[] = {
        {{0xFF}, 4, 5, 3, {0xFB}},
        {{0x00, 0x00}, 6, 0x2D, 6, {0x02, 0xD0}},
        {{0x00, 0x00, 0x00}, 3, 0x1ABC, 13, {0x1A, 0xBC, 0x00}},
        {{0xA5, 0x5A, 0xFF, 0x01}, 0, 0x12, 32, {0x00, 0x00, 0x00, 0x12}},
        {{0xFF, 0xFF}, 5, 0, 6, {0xF8, 0x1F}},
    };
    for (const auto& c : cases) {
        Bytes buf = c.before;
        CBitStreamO out(buf.data(), Bits(buf));
        out.WriteBitsAt(c.bitPos, c.value, c.count);
        EXPECT_EQ(buf, c.after) << "bitPos " << c.bitPos << " count " << c.count;
        // WriteBitsAt works at an absolute place and does not move the position for the next
        // Write.
        EXPECT_EQ(out.GetPos(), 0u);
        EXPECT_FALSE(out.Failed());
    }
}

TEST(BitStreamO, UnalignedWholeBytesStraddle)
{
    Bytes buf(3, 0xFF);
    CBitStreamO out(buf.data(), Bits(buf));
    // From bit 4, 16 bits cover the low half of byte 0, all of byte 1 and the high half of byte 2;
    // the outer halves keep their ones.
    out.SetPos(4);
    out.Write16(0x0000);
    EXPECT_EQ(buf, (Bytes{0xF0, 0x00, 0x0F}));
    EXPECT_EQ(out.GetPos(), 20u);
}

TEST(BitStreamI, ReadsAndPeeks)
{
    const Bytes buf{0xAB, 0xCD, 0xEF, 0x01, 0x23, 0x45, 0x67};
    CBitStreamI in(buf.data(), Bits(buf));
    EXPECT_EQ(in.PeekBitsAt(4, 8), 0xBCu);
    EXPECT_EQ(in.PeekBitsAt(8, 16), 0xCDEFu);
    EXPECT_EQ(in.PeekBitsAt(0, 3), 0x5u);
    // Bits 6 to 9 are the last two of 0xAB and the first two of 0xCD, 11 and 11.
    EXPECT_EQ(in.PeekBitsAt(6, 4), 0xFu);
    EXPECT_EQ(in.PeekBitsAt(0, 32), 0xABCDEF01u);
    EXPECT_EQ(in.GetPos(), 0u);
    EXPECT_EQ(in.Read8(), 0xABu);
    EXPECT_EQ(in.Read16(), 0xCDEFu);
    EXPECT_EQ(in.Read32(), 0x01234567u);
    EXPECT_EQ(in.GetPos(), 56u);
    in.SetPos(4);
    EXPECT_EQ(in.Read8(), 0xBCu);
    EXPECT_FALSE(in.Failed());
}

// Reads past the end yield 0, stop at the end and stay failed; nothing
// beyond the given size is touched (ASan would see it: the vectors are
// exactly as long as the stream).
TEST(BitStreamBounds, ReadPastEndYieldsZeroAndSticks)
{
    const Bytes buf{0x11, 0x22, 0x33};
    CBitStreamI in(buf.data(), Bits(buf));
    EXPECT_EQ(in.Read16(), 0x1122u);
    // Eight bits are left and 16 are wanted: the result is 0, not a partial value with 0x33 in it,
    // and the position goes to the end.
    EXPECT_EQ(in.Read16(), 0u);
    EXPECT_TRUE(in.Failed());
    EXPECT_EQ(in.GetPos(), 24u);
    EXPECT_EQ(in.Read8(), 0u);
    EXPECT_TRUE(in.Failed());

    // A new stream for each check, since a failure sticks and would hide the next result.
    CBitStreamI peek(buf.data(), Bits(buf));
    EXPECT_EQ(peek.PeekBitsAt(20, 8), 0u);
    EXPECT_TRUE(peek.Failed());
    CBitStreamI distant(buf.data(), Bits(buf));
    // 0xFFFFFFF0 + 32 wraps to 16 in 32 bits, which would look in range, so the bound must hold
    // without relying on that sum.
    EXPECT_EQ(distant.PeekBitsAt(0xFFFFFFF0u, 32), 0u);
    EXPECT_TRUE(distant.Failed());
    CBitStreamI setPos(buf.data(), Bits(buf));
    // One bit past the end: the position is clamped to 24 and the stream fails.
    setPos.SetPos(25);
    EXPECT_TRUE(setPos.Failed());
    EXPECT_EQ(setPos.GetPos(), 24u);
}

TEST(BitStreamBounds, WritePastEndIsDroppedAndSticks)
{
    Bytes buf(3, 0x00);
    CBitStreamO out(buf.data(), Bits(buf));
    out.Write16(0xAAAA);
    // One byte is still free, but a value that does not fit whole writes nothing, while the
    // position still moves to the end.
    out.Write16(0xBBBB);
    EXPECT_TRUE(out.Failed());
    EXPECT_EQ(out.GetPos(), 24u);
    EXPECT_EQ(buf, (Bytes{0xAA, 0xAA, 0x00}));

    CBitStreamO at(buf.data(), Bits(buf));
    at.WriteBitsAt(20, 0xFF, 8);
    EXPECT_TRUE(at.Failed());
    EXPECT_EQ(buf, (Bytes{0xAA, 0xAA, 0x00}));

    const std::uint8_t block[4] = {1, 2, 3, 4};
    CBitStreamO blk(buf.data(), Bits(buf));
    // A block is refused as a whole too, although three of its bytes would fit.
    PutBlock(false, blk, block, 4);
    EXPECT_TRUE(blk.Failed());
    EXPECT_EQ(buf, (Bytes{0xAA, 0xAA, 0x00}));
}

// put is a plain function pointer, so the lambdas in the table cannot capture. bytes is the
// expected output and also sets the buffer size.
struct PutCase {
    const char* name;
    void (*put)(CBitStreamO&);
    Bytes bytes;
};

TEST(FieldCodec, PutLayouts)
{
    // MIDI mode cuts the bits into groups of seven, top first, and fills the last group with
    // zeros. 0xABCD becomes 1010101, 1110011 and 01 00000, or 55 73 20. So 16 bits take three
    // bytes, 32 bits five, and the 24 bits of abc four.
    const PutCase cases[] = {
        {"16 midi ABCD", [](CBitStreamO& o) { PutField16(true, o, 0xABCD); }, {0x55, 0x73, 0x20}},
        {"16 plain ABCD", [](CBitStreamO& o) { PutField16(false, o, 0xABCD); }, {0xAB, 0xCD}},
        {"16 midi 1234", [](CBitStreamO& o) { PutField16(true, o, 0x1234); }, {0x09, 0x0D, 0x00}},
        {"32 midi", [](CBitStreamO& o) { PutField32(true, o, 0x12345678); },
         {0x09, 0x0D, 0x0A, 0x67, 0x40}},
        {"32 plain", [](CBitStreamO& o) { PutField32(false, o, 0x12345678); },
         {0x12, 0x34, 0x56, 0x78}},
        {"block midi", [](CBitStreamO& o) { PutBlock(true, o, (const std::uint8_t*)"abc", 3); },
         {0x30, 0x58, 0x4C, 0x30}},
        {"block plain", [](CBitStreamO& o) { PutBlock(false, o, (const std::uint8_t*)"abc", 3); },
         {0x61, 0x62, 0x63}},
    };
    for (const auto& c : cases) {
        // Over FF bytes: MIDI fields must clear bit 7 of every byte they touch.
        Bytes buf(c.bytes.size(), 0xFF);
        CBitStreamO out(buf.data(), Bits(buf));
        c.put(out);
        EXPECT_EQ(buf, c.bytes) << c.name;
        EXPECT_EQ(out.GetPos(), Bits(c.bytes)) << c.name;
        EXPECT_FALSE(out.Failed()) << c.name;
    }
}

TEST(FieldCodec, GetReadsWhatPutWrote)
{
    const Bytes f16{0x55, 0x73, 0x20};
    CBitStreamI in16(f16.data(), Bits(f16));
    EXPECT_EQ(GetField16(true, in16), 0xABCDu);
    // The reader skips the five padding bits as well, or the next field would start inside this
    // one.
    EXPECT_EQ(in16.GetPos(), 24u);

    const Bytes f32{0x09, 0x0D, 0x0A, 0x67, 0x40};
    CBitStreamI in32(f32.data(), Bits(f32));
    EXPECT_EQ(GetField32(true, in32), 0x12345678u);
    EXPECT_EQ(in32.GetPos(), 40u);

    const Bytes blk{0x30, 0x58, 0x4C, 0x30};
    CBitStreamI inBlk(blk.data(), Bits(blk));
    // A MIDI block is unpacked into the thread's decode buffer, so use or copy it before decoding
    // another one.
    const std::uint8_t* abc = GetBlock(true, inBlk, 3);
    ASSERT_NE(abc, nullptr);
    EXPECT_EQ(Bytes(abc, abc + 3), (Bytes{'a', 'b', 'c'}));
    EXPECT_EQ(inBlk.GetPos(), 32u);

    const Bytes plain{0x61, 0x62, 0x63};
    CBitStreamI inPlain(plain.data(), Bits(plain));
    inPlain.SetPos(8);
    // A plain block is not copied: the pointer leads into the input and is good for as long as
    // that is. Length 0 gives the current place, not null, and moves nothing.
    EXPECT_EQ(GetBlock(false, inPlain, 0), plain.data() + 1);
    EXPECT_EQ(inPlain.GetPos(), 8u);
    EXPECT_EQ(GetBlock(false, inPlain, 2), plain.data() + 1);
    EXPECT_EQ(inPlain.GetPos(), 24u);
    EXPECT_FALSE(inPlain.Failed());
}

TEST(FieldCodec, MidiRoundTripOfEveryBlockLengthUpToTheBuffer)
{
    Bytes data(kMidiBlockMax);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = std::uint8_t(i * 37 + 11);
    // 7 is the length at which no padding is needed: 56 bits fill eight MIDI bytes. 6 and 8 lie on
    // either side of it.
    for (std::uint32_t len : {0u, 1u, 6u, 7u, 8u, 13u, 100u, kMidiBlockMax}) {
        // 8 * len / 7 rounded up, plus five bytes for the field after the block. Length 7 gives 62
        // / 7 = 8 and length 8 gives 70 / 7 = 10, so a single byte too many would fail the stream.
        Bytes buf((8 * len + 6) / 7 + 5, 0xFF);
        CBitStreamO out(buf.data(), Bits(buf));
        PutBlock(true, out, data.data(), len);
        // A field behind the block shows that writer and reader agree on where the block ends.
        PutField32(true, out, 0xCAFEF00D);
        ASSERT_FALSE(out.Failed()) << len;
        EXPECT_EQ(out.GetPos(), Bits(buf)) << len;
        for (auto b : buf)
            ASSERT_EQ(b & 0x80, 0) << len;
        CBitStreamI in(buf.data(), Bits(buf));
        const std::uint8_t* got = GetBlock(true, in, len);
        ASSERT_NE(got, nullptr);
        EXPECT_EQ(Bytes(got, got + len), Bytes(data.begin(), data.begin() + len));
        EXPECT_EQ(GetField32(true, in), 0xCAFEF00Du);
        EXPECT_FALSE(in.Failed());
    }
}

TEST(FieldCodec, BlocksBeyondTheInputOrTheDecodeBufferAreRefused)
{
    const Bytes buf(2000, 0x01);
    // A plain block longer than the bytes left.
    CBitStreamI plain(buf.data(), 8 * 10);
    // Two of the ten bytes are passed and eight are left. The vector is far longer, but the bound
    // is the size given to the stream.
    plain.SetPos(16);
    EXPECT_EQ(GetBlock(false, plain, 9), nullptr);
    EXPECT_TRUE(plain.Failed());
    // Huge lengths must not wrap around the arithmetic.
    CBitStreamI huge(buf.data(), 8 * 10);
    EXPECT_EQ(GetBlock(false, huge, 0xFFFFFFFFu), nullptr);
    EXPECT_TRUE(huge.Failed());
    // A MIDI block over the decode buffer, although the input would hold it.
    CBitStreamI midi(buf.data(), Bits(buf));
    // The limit is on the decoded length; kMidiBlockMax itself passes in the round trip above.
    EXPECT_EQ(GetBlock(true, midi, kMidiBlockMax + 1), nullptr);
    EXPECT_TRUE(midi.Failed());
    // A MIDI block running past the input.
    CBitStreamI shortMidi(buf.data(), 8 * 3);
    // Three decoded bytes need four MIDI bytes, and the stream has three.
    EXPECT_EQ(GetBlock(true, shortMidi, 3), nullptr);
    EXPECT_TRUE(shortMidi.Failed());
    // Fields after a failed block read as 0, though three bytes were there to begin with.
    EXPECT_EQ(GetField32(true, shortMidi), 0u);
}

// Each thread has its own decode buffer: a block decoded on another thread
// does not change what this thread got.
TEST(FieldCodec, DecodeBufferBelongsToTheThread)
{
    const Bytes abc{0x30, 0x58, 0x4C, 0x30};
    CBitStreamI in(abc.data(), Bits(abc));
    // Held across the other thread's decoding; in a shared buffer these bytes would turn into
    // zeros.
    const std::uint8_t* mine = GetBlock(true, in, 3);
    const std::uint8_t* theirs = nullptr;
    std::thread other([&] {
        Bytes zeros(4, 0);
        CBitStreamI z(zeros.data(), Bits(zeros));
        theirs = GetBlock(true, z, 3);
    });
    // theirs is set on the other thread, so it is read after the join. That thread has ended, so
    // the pointer is compared but must not be followed.
    other.join();
    EXPECT_NE(mine, theirs);
    EXPECT_EQ(Bytes(mine, mine + 3), (Bytes{'a', 'b', 'c'}));
}
