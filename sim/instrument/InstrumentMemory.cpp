/*
 * Simulates a sector-erased flash and a RAM, both filled through one transfer at a time. Begin
 * fixes the range, Data appends blocks at a moving position, and End judges the whole from what
 * the blocks left in m_transfer. Erase marks sectors in m_erased, which Data consults before
 * writing flash; End records finished RAM ranges in m_loaded, which IsLoaded searches. Boot resets
 * this bookkeeping but leaves the bytes of both memories in place.
 */
#include "sim/instrument/InstrumentMemory.h"

#include <algorithm>
#include <cstring>

namespace Sim {

namespace {
// Flash that was written once and never erased since: what an updater that
// skips the erase would find.
constexpr std::uint8_t kProgrammed = 0x00;
constexpr std::uint8_t kErased = 0xFF;
}  // namespace

CInstrumentMemory::CInstrumentMemory(const InstrumentSettings& settings,
                                     std::span<const std::uint8_t> content)
    : m_flashAddress(settings.flashAddress), m_sectorSize(settings.sectorSize),
      m_ramAddress(settings.ramAddress),
      m_flash(std::size_t(settings.flashSectors) * settings.sectorSize, kProgrammed),
      m_ram(settings.ramSize, kProgrammed), m_erased(settings.flashSectors, false)
{
    std::copy_n(content.begin(), std::min(content.size(), m_flash.size()), m_flash.begin());
}

void CInstrumentMemory::Boot()
{
    // A sector still full of 0xFF counts as not erased after a boot, so it must be erased again
    // before a write.
    std::fill(m_erased.begin(), m_erased.end(), false);
    m_loaded.clear();
    m_transfer = Transfer{};
}

CInstrumentMemory::Range CInstrumentMemory::Bounds(int memory, std::uint16_t region) const
{
    if (region != 0)
        return {};
    if (memory == kFlash)
        return {m_flashAddress, m_flashAddress + std::uint64_t(m_flash.size())};
    if (memory == kRam)
        return {m_ramAddress, m_ramAddress + std::uint64_t(m_ram.size())};
    return {};
}

bool CInstrumentMemory::IsErased(std::uint64_t offset, std::uint64_t length) const
{
    // Returning here also keeps offset + length - 1 from wrapping when both are 0.
    if (length == 0)
        return true;
    const std::uint64_t first = offset / m_sectorSize;
    // Uses the last byte written, not the one after it: with 65536-byte sectors, offset 65530 and
    // length 6 stay in sector 0, while length 7 also needs sector 1.
    const std::uint64_t last = (offset + length - 1) / m_sectorSize;
    for (std::uint64_t sector = first; sector <= last; ++sector)
        if (!m_erased[sector])
            return false;
    return true;
}

std::uint32_t CInstrumentMemory::Erase(int memory, std::uint16_t region, std::uint32_t sector)
{
    if (memory != kFlash || region != 0 || sector >= m_erased.size())
        return kITOutOfRange;
    std::fill_n(m_flash.begin() + std::size_t(sector) * m_sectorSize, m_sectorSize, kErased);
    m_erased[sector] = true;
    return kITOk;
}

std::uint32_t CInstrumentMemory::Begin(int memory, std::uint16_t region, std::uint32_t address,
                                       std::uint32_t length)
{
    // Drops a running transfer even when the new range is then refused.
    m_transfer = Transfer{};
    const Range bounds = Bounds(memory, region);
    // Widened before adding: in 32 bits, 0xFFFFFFF0 + 0x20 would wrap to 0x10 and pass the end
    // check.
    const std::uint64_t end = std::uint64_t(address) + length;
    if (bounds.begin == bounds.end || address < bounds.begin || end > bounds.end)
        return kITOutOfRange;
    m_transfer.active = true;
    m_transfer.memory = memory;
    m_transfer.begin = address;
    m_transfer.position = address;
    m_transfer.end = end;
    return kITOk;
}

std::uint32_t CInstrumentMemory::Data(const std::uint8_t* data, std::uint32_t length)
{
    Transfer& t = m_transfer;
    if (!t.active)
        return kITNoTransfer;
    ++t.blocks;
    // A refused block writes nothing, and the transfer can no longer end
    // well: the image would have a hole.
    if (t.position + length > t.end) {
        t.breached = true;
        return kITOutOfRange;
    }
    const bool flash = t.memory == kFlash;
    const std::uint64_t offset = t.position - (flash ? m_flashAddress : m_ramAddress);
    // Writing leaves the erased mark set, which lets successive blocks fill one sector.
    if (flash && !IsErased(offset, length)) {
        t.breached = true;
        return kITNotErased;
    }
    if (length > 0) {
        std::uint8_t* target = (flash ? m_flash.data() : m_ram.data()) + offset;
        std::memcpy(target, data, length);
    }
    std::uint32_t sum = t.sum;
    for (std::uint32_t i = 0; i < length; ++i)
        sum += data[i];
    // Keeps the low 16 bits: 0xFFF0 plus bytes adding up to 0x20 gives 0x0010.
    t.sum = static_cast<std::uint16_t>(sum);
    t.position += length;
    return kITOk;
}

void CInstrumentMemory::RefuseBlock()
{
    if (!m_transfer.active)
        return;
    ++m_transfer.blocks;
    m_transfer.breached = true;
}

std::uint32_t CInstrumentMemory::End(std::uint16_t checksum)
{
    const Transfer t = m_transfer;
    // Cleared before judging, so a failed end also finishes the transfer and a second one gets
    // kITNoTransfer.
    m_transfer = Transfer{};
    if (!t.active)
        return kITNoTransfer;
    // Tested before the position, since a refused block usually leaves the transfer short as well.
    if (t.breached)
        return kITFailedTransfer;
    if (t.position != t.end)
        return kITIncomplete;
    if (t.sum != checksum)
        return kITBadChecksum;
    if (t.memory == kRam && t.end > t.begin)
        m_loaded.push_back({t.begin, t.end});
    return kITOk;
}

bool CInstrumentMemory::IsLoaded(std::uint32_t address) const
{
    return std::any_of(m_loaded.begin(), m_loaded.end(),
                       [&](const Range& r) { return address >= r.begin && address < r.end; });
}

}  // namespace Sim
