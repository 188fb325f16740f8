#pragma once

// The container an update writes: the carried one (resource "BIN" 101,
// never copied) or a file's, read whole into memory.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "update/ShownText.h"

class CContainer {
public:
    // The largest file taken: far beyond any flash the instrument has.
    static constexpr std::uintmax_t kMaxFileSize = 256u * 1024 * 1024;

    // The carried container; false when the program carries none.
    bool LoadCarried();
    // The file's bytes; false after writing why to error.
    bool LoadFile(const std::string& path, std::string& error);
    // The carried container (path empty) or the file's, checked as the
    // engine checks a container before it sends anything; empty, or the
    // text ("ERROR: ...") that refuses it.
    CShownText LoadChecked(const std::string& path);

    const std::uint8_t* Data() const { return m_bytes.data(); }
    std::uint32_t Size() const { return static_cast<std::uint32_t>(m_bytes.size()); }

private:
    std::vector<std::uint8_t> m_file;
    std::span<const std::uint8_t> m_bytes;
};
