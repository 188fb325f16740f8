#pragma once

// Deterministic filler bytes for the stand-in container: the same seed
// gives the same bytes on every machine and compiler (no standard-library
// distributions, whose results are implementation-defined).

#include <cstdint>
#include <vector>

namespace ContainerTool {

class CFiller {
public:
    explicit CFiller(std::uint64_t seed) : m_state(seed) {}

    // Uniform enough for filler: a value in [low, high].
    std::uint32_t Between(std::uint32_t low, std::uint32_t high);
    std::vector<std::uint8_t> Bytes(std::size_t count);

private:
    std::uint64_t Next();  // splitmix64

    std::uint64_t m_state;
};

// Changes bytes from the end backwards, each as little as it must, until
// the 16-bit byte sum of all bytes equals sum16. Throws std::logic_error
// when the bytes cannot carry the change.
void AdjustByteSum16(std::vector<std::uint8_t>& bytes, std::uint16_t sum16);

}  // namespace ContainerTool
