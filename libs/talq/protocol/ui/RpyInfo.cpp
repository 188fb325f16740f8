/*
 * Carries a result, a count byte and three bytes for each entry. Read stores at most kMaxEntries
 * entries and cuts count to match, so after Read count is a valid bound for entries.
 */
#include "talq/protocol/ui/RpyInfo.h"

#include <algorithm>

#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"

namespace Talq::Protocol::UI {

namespace {
// Must match the bytes that the loops in Write and Read move per entry.
constexpr std::uint32_t kEntryBytes = 3;
}

std::uint32_t CRpyInfo::Write(CBitStreamO& stream)
{
    WriteHeader(stream, kId, nullptr);
    stream.Write32(result);
    stream.Write8(count);
    for (std::uint32_t i = 0; i < std::min(count, kMaxEntries); ++i) {
        stream.Write8(entries[i].kind);
        stream.Write8(entries[i].variant);
        stream.Write8(entries[i].param);
    }
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CRpyInfo::Read(CBitStreamI& stream)
{
    ReadHeader(stream, kId, nullptr);
    result = stream.Read32();
    const std::uint32_t claimed = stream.Read8();
    count = std::min(claimed, kMaxEntries);
    // Tests the full claim, not the kept count: 10 claimed entries need 30 bytes, although 8 are
    // stored.
    if (RequireBody(stream, std::uint64_t(claimed) * kEntryBytes)) {
        for (std::uint32_t i = 0; i < count; ++i) {
            entries[i].kind = stream.Read8();
            entries[i].variant = stream.Read8();
            entries[i].param = stream.Read8();
        }
    }
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::UI
