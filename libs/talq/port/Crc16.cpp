#include "talq/port/Crc16.h"

#include <bit>
#include <cstring>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define TALQ_CRC16_FOLDING 1
#include <immintrin.h>
#endif

namespace Talq::Port::Detail {

namespace {

constexpr std::size_t kStep = kCrc16Slices;

// Byte i (0 = first in memory) of eight bytes loaded as one word.
inline std::uint32_t ByteOf(std::uint64_t word, unsigned i)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::uint32_t(word >> (8 * i)) & 0xFF;
    else
        return std::uint32_t(word >> (56 - 8 * i)) & 0xFF;
}

// One 16-byte step: each byte looked up in the table of its distance from
// the step's end, so the 16 lookups do not wait on each other; only the
// first two depend on the CRC so far, which folds into them.
inline std::uint16_t SliceStep(std::uint16_t crc, const std::uint8_t* p)
{
    const auto& t = kCrc16SliceTables;
    std::uint64_t a, b;
    std::memcpy(&a, p, 8);
    std::memcpy(&b, p + 8, 8);
    const std::uint32_t b0 = ByteOf(a, 0) ^ (crc >> 8);
    const std::uint32_t b1 = ByteOf(a, 1) ^ (crc & 0xFF);
    return std::uint16_t(t[15][b0] ^ t[14][b1] ^ t[13][ByteOf(a, 2)] ^ t[12][ByteOf(a, 3)] ^
                         t[11][ByteOf(a, 4)] ^ t[10][ByteOf(a, 5)] ^ t[9][ByteOf(a, 6)] ^
                         t[8][ByteOf(a, 7)] ^ t[7][ByteOf(b, 0)] ^ t[6][ByteOf(b, 1)] ^
                         t[5][ByteOf(b, 2)] ^ t[4][ByteOf(b, 3)] ^ t[3][ByteOf(b, 4)] ^
                         t[2][ByteOf(b, 5)] ^ t[1][ByteOf(b, 6)] ^ t[0][ByteOf(b, 7)]);
}

#ifdef TALQ_CRC16_FOLDING

// x^n mod the polynomial (x^16 + x^12 + x^5 + 1): multiplying by it moves a
// remainder n bits on.
constexpr std::uint64_t XPowMod(unsigned n)
{
    std::uint32_t r = 1;
    for (unsigned i = 0; i < n; ++i) {
        r <<= 1;
        if (r & 0x10000)
            r ^= 0x11021;
    }
    return r;
}

// The message as a polynomial, most significant bit first, is folded 128
// bits at a time: a 128-bit value A followed by D more bits is worth
// A_high * (x^(64+D) mod P) + A_low * (x^D mod P), which is at most 80 bits
// long. What is left is an 8-byte value with the same remainder as
// everything folded into it; the tables finish from there.
using Vec = __m128i;

__attribute__((target("pclmul,ssse3"))) inline Vec ToPolynomial(Vec bytes)
{
    // Byte 0 of the frame is the highest.
    return _mm_shuffle_epi8(bytes, _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15));
}

__attribute__((target("pclmul,ssse3"))) inline Vec Load(const std::uint8_t* p)
{
    return ToPolynomial(_mm_loadu_si128(reinterpret_cast<const Vec*>(p)));
}

// a moved on by the distance that k was made for.
__attribute__((target("pclmul,ssse3"))) inline Vec Fold(Vec a, Vec k)
{
    return _mm_xor_si128(_mm_clmulepi64_si128(a, k, 0x00), _mm_clmulepi64_si128(a, k, 0x11));
}

template <unsigned bits>
__attribute__((target("pclmul,ssse3"))) inline Vec Distance()
{
    constexpr std::uint64_t high = XPowMod(64 + bits), low = XPowMod(bits);
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

__attribute__((target("pclmul,ssse3"))) std::uint16_t Folded(std::uint16_t crc,
                                                              const std::uint8_t* p,
                                                              std::size_t length)
{
    // Four lanes of 16 bytes, so that four multiplications are in flight.
    Vec lane0 = Load(p), lane1 = Load(p + 16), lane2 = Load(p + 32), lane3 = Load(p + 48);
    // The CRC so far is the same as XOR-ing it into the first two bytes.
    lane0 = _mm_xor_si128(lane0, _mm_set_epi64x(static_cast<long long>(std::uint64_t(crc) << 48), 0));
    p += 64;
    length -= 64;
    const Vec by512 = Distance<512>();
    while (length >= 64) {
        lane0 = _mm_xor_si128(Fold(lane0, by512), Load(p));
        lane1 = _mm_xor_si128(Fold(lane1, by512), Load(p + 16));
        lane2 = _mm_xor_si128(Fold(lane2, by512), Load(p + 32));
        lane3 = _mm_xor_si128(Fold(lane3, by512), Load(p + 48));
        p += 64;
        length -= 64;
    }
    const Vec by128 = Distance<128>();
    Vec folded = _mm_xor_si128(_mm_xor_si128(Fold(lane0, Distance<384>()), Fold(lane1, Distance<256>())),
                               _mm_xor_si128(Fold(lane2, by128), lane3));
    while (length >= 16) {
        folded = _mm_xor_si128(Fold(folded, by128), Load(p));
        p += 16;
        length -= 16;
    }
    // Down to 64 bits: the high half of the 128 moved on by 64 bits lands
    // within 80, and once more within 64.
    constexpr std::uint64_t k64 = XPowMod(64);
    const Vec by64 = _mm_set_epi64x(0, static_cast<long long>(k64));
    folded = _mm_xor_si128(_mm_clmulepi64_si128(folded, by64, 0x01), _mm_move_epi64(folded));
    folded = _mm_xor_si128(_mm_clmulepi64_si128(folded, by64, 0x01), _mm_move_epi64(folded));
    const std::uint64_t u = static_cast<std::uint64_t>(_mm_cvtsi128_si64(folded));
    // Its CRC as eight bytes, most significant first, then the bytes left.
    const auto& t = kCrc16SliceTables;
    crc = std::uint16_t(t[7][u >> 56] ^ t[6][(u >> 48) & 0xFF] ^ t[5][(u >> 40) & 0xFF] ^
                        t[4][(u >> 32) & 0xFF] ^ t[3][(u >> 24) & 0xFF] ^ t[2][(u >> 16) & 0xFF] ^
                        t[1][(u >> 8) & 0xFF] ^ t[0][u & 0xFF]);
    return Crc16UpdateBytewise(crc, p, length);
}

#endif  // TALQ_CRC16_FOLDING

}  // namespace

std::uint16_t Crc16UpdateSliced(std::uint16_t crc, const std::uint8_t* data, std::size_t length)
{
    for (; length >= kStep; data += kStep, length -= kStep)
        crc = SliceStep(crc, data);
    return Crc16UpdateBytewise(crc, data, length);
}

bool Crc16CanFold()
{
#ifdef TALQ_CRC16_FOLDING
    static const bool can = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
    return can;
#else
    return false;
#endif
}

std::uint16_t Crc16UpdateFolded(std::uint16_t crc, const std::uint8_t* data, std::size_t length)
{
#ifdef TALQ_CRC16_FOLDING
    if (length >= 64)
        return Folded(crc, data, length);
#endif
    return Crc16UpdateSliced(crc, data, length);
}

std::uint16_t Crc16UpdateRuntime(std::uint16_t crc, const std::uint8_t* data, std::size_t length)
{
#ifdef TALQ_CRC16_FOLDING
    static const bool canFold = Crc16CanFold();
    if (canFold && length >= 64)
        return Folded(crc, data, length);
#endif
    return Crc16UpdateSliced(crc, data, length);
}

}  // namespace Talq::Port::Detail
