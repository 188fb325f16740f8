/*
 * Checks the structure of a compiled message catalogue in memory without changing it.
 * IsSoundCatalogue settles the size and byte order first, then has a Reader walk the table of
 * original strings and the table of translations. Each read of a table goes through Reader::Word,
 * which tests the bounds and swaps the bytes when the file has the other order.
 */
#include "orbo/platform/CatalogueCheck.h"

#include <cstdint>
#include <cstring>

namespace Orbo::Platform {
namespace {

constexpr std::uint32_t kMagic = 0x950412de;
constexpr std::uint32_t kMagicSwapped = 0xde120495;
constexpr std::size_t kHeaderSize = 7 * 4;

std::uint32_t Swap(std::uint32_t v)
{
    return (v >> 24) | ((v >> 8) & 0xff00) | ((v << 8) & 0xff0000) | (v << 24);
}

class Reader {
public:
    Reader(const char* data, std::size_t size, bool swapped) : m_data(data), m_size(size), m_swapped(swapped) {}

    // The 32-bit word at OFFSET; false past the end.
    bool Word(std::uint64_t offset, std::uint32_t& value) const
    {
        // Comparing the remainder avoids an overflowing sum: with 28 bytes, offset 24 leaves 4 and
        // passes, 25 leaves 3 and fails.
        if (offset > m_size || m_size - offset < 4)
            return false;
        std::memcpy(&value, m_data + offset, 4);
        if (m_swapped)
            value = Swap(value);
        return true;
    }

    // The table at OFFSET of COUNT (length, offset) pairs, each naming a
    // string that ends in a NUL inside the data.
    bool Table(std::uint32_t offset, std::uint32_t count) const
    {
        for (std::uint64_t i = 0; i < count; ++i) {
            std::uint32_t length;
            std::uint32_t at;
            if (!Word(offset + 8 * i, length) || !Word(offset + 8 * i + 4, at))
                return false;
            // The length leaves out the NUL, so a string of 5 at 100 needs its NUL at 105 and at
            // least 106 bytes of data. The sum is 64-bit because a 32-bit one could wrap round to
            // a small, valid-looking offset.
            const std::uint64_t end = std::uint64_t{at} + length;
            if (end >= m_size || m_data[end] != '\0')
                return false;
        }
        return true;
    }

private:
    const char* m_data;
    std::size_t m_size;
    bool m_swapped;
};

}  // namespace

bool IsSoundCatalogue(const char* data, std::size_t size)
{
    if (data == nullptr || size < kHeaderSize)
        return false;
    std::uint32_t magic;
    std::memcpy(&magic, data, 4);
    if (magic != kMagic && magic != kMagicSwapped)
        return false;
    const Reader reader(data, size, magic == kMagicSwapped);
    std::uint32_t revision, count, originals, translations;
    // These results need no test: the size check above guarantees 28 bytes, and the last word read
    // here ends at 20.
    reader.Word(4, revision);
    reader.Word(8, count);
    reader.Word(12, originals);
    reader.Word(16, translations);
    // Major revisions 0 and 1 share this layout.
    if ((revision >> 16) > 1)
        return false;
    return reader.Table(originals, count) && reader.Table(translations, count);
}

}  // namespace Orbo::Platform
