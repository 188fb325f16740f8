// The container and image readers on arbitrary bytes: whatever the entries,
// the header or the section table claim, no read leaves the bytes given.

#include <cstddef>
#include <cstdint>

#include "update/BinFile.h"
#include "update/CabFile.h"

namespace {

volatile std::uint32_t g_sink;

void ReadImage(const CBinFile& bin)
{
    std::uint32_t seen = bin.IsValid() ? 1 : 0;
    seen += static_cast<std::uint32_t>(bin.Check().step);
    seen += bin.GetVersion() + bin.GetBuild() + bin.GetFormat() + bin.GetSectionCount();
    seen += bin.GetCodeAddress() + bin.IsBlank() + bin.IsHeaderChecksumOk();
    // Every record, counted or not and valid or not, and one beyond the
    // table: the bounds must hold for each on its own.
    for (unsigned i = 0; i <= CBinFile::kMaxSections; ++i) {
        const BinSection& s = bin.GetSection(i);
        seen += s.GetOffset() + s.GetLength() + s.GetAddress() + s.GetCompressedLength();
        seen += s.GetChecksum() + s.GetCompressedChecksum() + s.IsCode() + s.HasPrintableName();
        seen += bin.IsSectionInside(s) + bin.ComputeStoredChecksum(s);
    }
    g_sink = seen;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto length = static_cast<std::uint32_t>(size);
    if (length != size)
        return 0;

    const CCabFile cab(data, length);
    std::uint32_t seen = cab.IsValid() ? 1 : 0;
    for (unsigned i = 0; i < CCabFile::kEntryCount; ++i) {
        seen += cab.GetImageOffset(i) + cab.GetImageLength(i) + cab.IsEntryInUse(i);
        if (cab.HasImage(i))
            ReadImage(CBinFile(data + cab.GetImageOffset(i), cab.GetImageLength(i)));
    }
    g_sink = seen;

    // The same bytes as one image on their own.
    ReadImage(CBinFile(data, length));
    return 0;
}
