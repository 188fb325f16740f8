/*
 * Copies the container's entry table in the constructor and judges it on demand. Entries not in
 * use are skipped, so their leftover offsets cannot fail a container. Check goes from header to
 * use, bounds and overlap, and names the first entry or pair that fails.
 */
#include "update/CabFile.h"

#include "talq/streams/BitStreamI.h"

namespace {
constexpr std::uint32_t kUnused = 0xFFFFFFFF;
}

CCabFile::CCabFile(const std::uint8_t* data, std::uint32_t size)
    : m_data(data), m_size(size)
{
    // The entries stay (0, 0) here, which also counts as not in use.
    if (data == nullptr || size < kHeaderSize)
        return;
    Talq::CBitStreamI in(data, kHeaderSize * 8);
    for (CabEntry& entry : m_entries) {
        entry.offset = in.Read32();
        entry.length = in.Read32();
    }
    m_headerRead = !in.Failed();
}

std::uint32_t CCabFile::GetImageOffset(unsigned index) const
{
    return index < kEntryCount ? m_entries[index].offset : 0;
}

std::uint32_t CCabFile::GetImageLength(unsigned index) const
{
    return index < kEntryCount ? m_entries[index].length : 0;
}

bool CCabFile::IsEntryInUse(unsigned index) const
{
    if (index >= kEntryCount)
        return false;
    const CabEntry& e = m_entries[index];
    return e.offset != kUnused && e.length != 0 && e.length != kUnused;
}

bool CCabFile::HasImage(unsigned index) const
{
    return m_headerRead && IsEntryInUse(index) && IsInside(m_entries[index]);
}

bool CCabFile::AreApart(const CabEntry& a, const CabEntry& b)
{
    // Ranges exclude their end, so images that touch are apart: one at 0x20 of length 0x1369CA
    // ends at 0x1369EA, where the next may start.
    return a.End() <= b.offset || b.End() <= a.offset;
}

CabFileCheck CCabFile::Check() const
{
    using Step = CabFileCheck::Step;
    if (!m_headerRead)
        return {Step::TooShort};
    bool anyInUse = false;
    for (unsigned i = 0; i < kEntryCount; ++i)
        anyInUse = anyInUse || IsEntryInUse(i);
    if (!anyInUse)
        return {Step::NoImage};
    for (unsigned i = 0; i < kEntryCount; ++i) {
        if (IsEntryInUse(i) && !IsInside(m_entries[i]))
            return {Step::Outside, i};
    }
    for (unsigned i = 0; i < kEntryCount; ++i) {
        // Starting at i + 1 visits each pair once and puts the lower index in entry.
        for (unsigned j = i + 1; j < kEntryCount; ++j) {
            if (IsEntryInUse(i) && IsEntryInUse(j) && !AreApart(m_entries[i], m_entries[j]))
                return {Step::Overlap, i, j};
        }
    }
    return {Step::Valid};
}
