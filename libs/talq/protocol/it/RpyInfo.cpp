#include "talq/protocol/it/RpyInfo.h"

#include "talq/port/ProtocolBase.h"
#include "talq/streams/BitStreamI.h"
#include "talq/streams/BitStreamO.h"
#include "talq/streams/FieldCodec.h"

namespace Talq::Protocol::IT {

bool CRpyInfo::Tagged() const
{
    return m_protocol && m_protocol->GetVersion() >= kTaggedFromVersion;
}

std::uint32_t CRpyInfo::RegionCount(std::uint32_t t) const
{
    if (t >= kTables || tables[t].count > kMaxRegions)
        return 0;
    return tables[t].count;
}

std::uint32_t CRpyInfo::Write(CBitStreamO& stream)
{
    bool midi = false;
    WriteHeader(stream, kId, &midi);
    const bool tagged = Tagged();
    for (std::uint32_t t = 0; t < kTables; ++t) {
        PutField16(midi, stream, tables[t].count);
        for (std::uint32_t i = 0; i < RegionCount(t); ++i) {
            const Region& r = tables[t].regions[i];
            PutField32(midi, stream, r.address);
            PutField32(midi, stream, r.sectorCount);
            PutField32(midi, stream, r.sectorSize);
            if (tagged) {
                for (std::uint8_t b : r.tag)
                    stream.Write8(b);
                PutField32(midi, stream, r.extra);
            }
        }
    }
    WriteTrailer(stream);
    return FrameLength(stream);
}

std::uint32_t CRpyInfo::Read(CBitStreamI& stream)
{
    Port::MsgHeader header;
    ReadHeader(stream, kId, &header);
    const bool tagged = Tagged();
    for (std::uint32_t t = 0; t < kTables; ++t) {
        tables[t].count = GetField16(header.midi, stream);
        for (std::uint32_t i = 0; i < RegionCount(t) && !stream.Failed(); ++i) {
            Region& r = tables[t].regions[i];
            r.address = GetField32(header.midi, stream);
            r.sectorCount = GetField32(header.midi, stream);
            r.sectorSize = GetField32(header.midi, stream);
            if (tagged) {
                for (std::uint8_t& b : r.tag)
                    b = std::uint8_t(stream.Read8());
                r.extra = GetField32(header.midi, stream);
            }
        }
    }
    ReadTrailer(stream);
    return BytesRead(stream);
}

}  // namespace Talq::Protocol::IT
