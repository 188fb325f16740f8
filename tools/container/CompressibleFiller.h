#pragma once

// Filler contents of a compressed section whose compressed form has an
// exact length: contents and their run-length code (Rle.h) are made
// together, token by token, so that both lengths come out as asked.
//
// The contents alternate literal stretches (bytes 0x00 to 0x9F, no two
// neighbours equal) and runs (a byte 0xA0 to 0xFF, never the same byte as
// the run before it), so the greedy encoder reproduces exactly the same
// code from the contents: RleCompress(plain) == stored.

#include "tools/container/Filler.h"

#include <cstdint>
#include <vector>

namespace ContainerTool {

struct CompressibleFiller {
    struct Token {
        bool run = false;
        std::uint32_t plainPos = 0;   // first byte of the token's contents
        std::uint32_t storedPos = 0;  // first byte after its control byte
        std::uint32_t length = 0;     // bytes of contents
    };

    std::vector<std::uint8_t> plain;
    std::vector<std::uint8_t> stored;
    std::vector<Token> tokens;
};

// Contents of plainLength bytes whose code is exactly storedLength bytes.
// The ratio must lie well between all literals and all runs (about 0.05 to
// 0.95) and plainLength be a few thousand bytes at least; throws
// std::logic_error otherwise.
CompressibleFiller MakeCompressibleFiller(std::uint32_t plainLength, std::uint32_t storedLength,
                                          CFiller& random);

// Moves the 32-bit sums of the contents and of the code by exactly
// plainDelta and storedDelta, keeping both lengths and the encoder's
// agreement: a literal byte moves both sums alike, the byte of a full run
// moves the contents 130 times as much as the code. So plainDelta -
// storedDelta must be a multiple of 129; throws std::logic_error otherwise
// or when the filler cannot carry the change.
void ShiftSums(CompressibleFiller& filler, std::int64_t plainDelta, std::int64_t storedDelta);

}  // namespace ContainerTool
