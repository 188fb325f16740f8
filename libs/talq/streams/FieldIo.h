#pragma once

// The two directions of a message body's field list. A message names its
// fields once, in wire order, in a member template
//
//     template <FieldIo Io> void Fields(Io& io);
//
// and that one list is walked with a CFieldWriter to write the body or a
// CFieldReader to read it. Each call names the wire form of one field:
//
//   Byte       one raw byte in both modes (never MIDI-packed)
//   Plain32    32 bits big-endian in both modes (never MIDI-packed)
//   Field16    a 16-bit field of the codec (see FieldCodec.h)
//   Field32    a 32-bit field of the codec
//   Block      length bytes of the codec; length is a field read before
//
// The writer takes values and leaves them as they are; the reader stores
// what it reads, converted to the member's type. Failures stick to the
// stream as ever, so a field list checks nothing on the way: Write and
// Read look at the stream once at the end. Failed() is there for loops
// that need not go on over a stream that has already failed.

#include <concepts>
#include <cstdint>

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq {

class CFieldWriter {
public:
    CFieldWriter(CBitStreamO& stream, bool midi) : m_stream(stream), m_midi(midi) {}

    // True when the frame's codec fields are MIDI-packed.
    bool Midi() const { return m_midi; }
    bool Failed() const { return m_stream.Failed(); }

    // mask applies on the way out only: a reader keeps the whole byte.
    template <std::integral T>
    void Byte(const T& value, std::uint32_t mask = 0xFF)
    {
        m_stream.Write8(std::uint32_t(value) & mask);
    }
    template <std::integral T>
    void Plain32(const T& value)
    {
        m_stream.Write32(std::uint32_t(value));
    }
    template <std::integral T>
    void Field16(const T& value)
    {
        PutField16(m_midi, m_stream, std::uint32_t(value));
    }
    template <std::integral T>
    void Field32(const T& value)
    {
        PutField32(m_midi, m_stream, std::uint32_t(value));
    }
    void Block(const std::uint8_t* bytes, std::uint32_t length)
    {
        PutBlock(m_midi, m_stream, bytes, length);
    }

private:
    CBitStreamO& m_stream;
    bool m_midi;
};

class CFieldReader {
public:
    CFieldReader(CBitStreamI& stream, bool midi) : m_stream(stream), m_midi(midi) {}

    bool Midi() const { return m_midi; }
    bool Failed() const { return m_stream.Failed(); }

    template <std::integral T>
    void Byte(T& value, std::uint32_t /*mask: the writer's*/ = 0xFF)
    {
        value = T(m_stream.Read8());
    }
    template <std::integral T>
    void Plain32(T& value)
    {
        value = T(m_stream.Read32());
    }
    template <std::integral T>
    void Field16(T& value)
    {
        value = T(GetField16(m_midi, m_stream));
    }
    template <std::integral T>
    void Field32(T& value)
    {
        value = T(GetField32(m_midi, m_stream));
    }
    // bytes points into the frame or the thread's MIDI decode buffer (see
    // GetBlock), or is null when the stream failed.
    void Block(const std::uint8_t*& bytes, std::uint32_t length)
    {
        bytes = GetBlock(m_midi, m_stream, length);
    }

private:
    CBitStreamI& m_stream;
    bool m_midi;
};

// What a field list may call.
template <class Io>
concept FieldIo = requires(Io& io, std::uint32_t& value, const std::uint8_t*& bytes) {
    { io.Midi() } -> std::same_as<bool>;
    { io.Failed() } -> std::same_as<bool>;
    io.Byte(value);
    io.Byte(value, 0x7Fu);
    io.Plain32(value);
    io.Field16(value);
    io.Field32(value);
    io.Block(bytes, value);
};

static_assert(FieldIo<CFieldWriter> && FieldIo<CFieldReader>);

}  // namespace Talq
