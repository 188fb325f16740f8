#pragma once

// Reader of the OS container (the "CAB-file"): four 8-byte entries, each the
// offset and length of one OS image inside the container, then the images.
// It borrows the container: the caller keeps the bytes alive and unchanged
// while the reader exists; the reader never changes, copies or frees them.
//
// Bounds: the reader only ever reads inside [data, data + size). A
// container shorter than its 32-byte header is invalid and its entries read
// as (0, 0); an entry in use that reaches past the end of the container
// makes it invalid, so an image of a valid container can be read safely.

#include <array>
#include <cstdint>

// Which step of the container test failed first, for whoever explains it
// (the container tool); the program itself only asks IsValid.
struct CabFileCheck {
    enum class Step {
        Valid,
        TooShort,  // shorter than the four entries
        NoImage,   // no entry is in use
        Outside,   // an entry in use reaches past the end (entry)
        Overlap,   // two entries in use overlap (entry and other)
    };
    Step step = Step::Valid;
    unsigned entry = 0;
    unsigned other = 0;
};

class CCabFile {
public:
    static constexpr unsigned kEntryCount = 4;
    static constexpr std::uint32_t kHeaderSize = 32;

    // Reads the four entries from the first 32 bytes of the size bytes at
    // data (the size is the caller's promise of how many bytes are readable).
    CCabFile(const std::uint8_t* data, std::uint32_t size);

    // The entry's fields as read, whether in use or not; an index above 3
    // reads as an empty entry (0, 0).
    std::uint32_t GetImageOffset(unsigned index) const;
    std::uint32_t GetImageLength(unsigned index) const;

    // In use: the offset is not 0xFFFFFFFF and the length neither 0 nor
    // 0xFFFFFFFF.
    bool IsEntryInUse(unsigned index) const;
    // In use and inside the container: the entry's bytes may be read as an
    // image. Callers that read an image check this for its entry, since a
    // valid container may leave any given entry empty.
    bool HasImage(unsigned index) const;

    // The container test: at least one entry in use, no two entries in use
    // overlapping, and (bounds) the header and every entry in use inside
    // the container.
    bool IsValid() const { return Check().step == CabFileCheck::Step::Valid; }
    // The same test, telling which step failed first.
    CabFileCheck Check() const;

    const std::uint8_t* GetData() const { return m_data; }
    std::uint32_t GetSize() const { return m_size; }

private:
    struct CabEntry {
        std::uint32_t offset = 0;
        std::uint32_t length = 0;
        // Without wrap-around: an image may end at exactly 2^32.
        std::uint64_t End() const { return std::uint64_t(offset) + length; }
    };

    bool IsInside(const CabEntry& entry) const { return entry.End() <= m_size; }
    static bool AreApart(const CabEntry& a, const CabEntry& b);

    std::array<CabEntry, kEntryCount> m_entries{};
    const std::uint8_t* m_data;
    std::uint32_t m_size;
    bool m_headerRead = false;
};
