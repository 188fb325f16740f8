#pragma once

// The instrument's memories as its update mode sees them: memory 0 the
// flash (one region of equal sectors, erase before write), memory 1 the RAM
// (one region, written anywhere). A transfer (begin, data blocks, end)
// writes one range of one memory, checked block by block; its end checks
// the sum of the bytes received.
//
// Not thread-safe: its owner locks.

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "sim/instrument/InstrumentSettings.h"

namespace Sim {

// The results the instrument answers in its IT acknowledgements.
enum ITResult : std::uint32_t {
    kITOk = 0,
    kITRefused = 1,        // a fault it was told to show, or a request it does not serve
    kITOutOfRange = 2,     // no such memory, region or sector; a range past its end
    kITNotErased = 3,      // flash not erased since the last boot
    kITNoTransfer = 4,     // data or end without a begun transfer
    kITBadChecksum = 5,    // the end's checksum is not the sum of the bytes
    kITIncomplete = 6,     // the end came before the begun length was written
    kITFailedTransfer = 7, // the end of a transfer with a refused block
};

class CInstrumentMemory {
public:
    static constexpr int kFlash = 0;
    static constexpr int kRam = 1;

    // The flash holds `content` from its first byte (cut to the flash
    // size); the rest holds programmed bytes, never erased ones.
    CInstrumentMemory(const InstrumentSettings& settings, std::span<const std::uint8_t> content);

    // What a boot forgets: erased sectors, RAM contents, a running transfer.
    void Boot();

    std::uint32_t Erase(int memory, std::uint16_t region, std::uint32_t sector);
    std::uint32_t Begin(int memory, std::uint16_t region, std::uint32_t address, std::uint32_t length);
    std::uint32_t Data(const std::uint8_t* data, std::uint32_t length);
    std::uint32_t End(std::uint16_t checksum);
    // Ends a running transfer without completing it.
    void Abort() { m_transfer = Transfer{}; }
    // Takes the next block without writing it, as a refused one: the
    // running transfer then fails at its end, whatever follows.
    void RefuseBlock();

    // Index of the next data block of the running transfer, from 0.
    std::uint32_t NextBlock() const { return m_transfer.blocks; }
    // The address lies in RAM that a completed transfer filled since boot.
    bool IsLoaded(std::uint32_t address) const;

    const std::vector<std::uint8_t>& Flash() const { return m_flash; }

private:
    struct Range {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;  // one past the last byte
    };
    struct Transfer {
        bool active = false;
        bool breached = false;
        int memory = 0;
        std::uint64_t begin = 0;
        std::uint64_t position = 0;
        std::uint64_t end = 0;
        std::uint16_t sum = 0;
        std::uint32_t blocks = 0;
    };

    // The memory's addresses, or an empty range for an unknown one.
    Range Bounds(int memory, std::uint16_t region) const;
    bool IsErased(std::uint64_t offset, std::uint64_t length) const;

    const std::uint32_t m_flashAddress;
    const std::uint32_t m_sectorSize;
    const std::uint32_t m_ramAddress;
    std::vector<std::uint8_t> m_flash;
    std::vector<std::uint8_t> m_ram;
    std::vector<bool> m_erased;     // per flash sector, since boot
    std::vector<Range> m_loaded;    // RAM filled by completed transfers
    Transfer m_transfer;
};

}  // namespace Sim
