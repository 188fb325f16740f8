#pragma once

// The instrument's memory layout: three tables of up to 16 regions each.
// The updater uses the first region of the first table: the flash that
// takes the image.
//
// Layout by the version of the message's protocol object: from version 3
// on, each region carries 8 tag bytes and an extra word. A table whose
// count is above 16 keeps that count but none of its regions is read or
// written; use RegionCount() to index.

#include <cstdint>

#include "talq/port/FieldMsg.h"

namespace Talq::Protocol::IT {

class CRpyInfo : public Port::CFieldMsg<CRpyInfo> {
public:
    static constexpr std::uint32_t kId = 1;
    static constexpr std::uint32_t kTables = 3;
    static constexpr std::uint32_t kMaxRegions = 16;
    static constexpr std::uint32_t kTaggedFromVersion = 3;

    // Members in memory order; on the wire address comes first.
    struct Region {
        std::uint32_t sectorCount = 0;
        std::uint32_t sectorSize = 0;
        std::uint32_t address = 0;
        std::uint8_t tag[8] = {};
        std::uint32_t extra = 0;
    };

    struct Table {
        std::uint32_t count = 0;  // as received; may exceed kMaxRegions
        Region regions[kMaxRegions];
    };

    explicit CRpyInfo(Port::CProtocolBase* protocol) : CFieldMsg(protocol, kId) {}

    template <FieldIo Io>
    void Fields(Io& io)
    {
        const bool tagged = Tagged();
        for (std::uint32_t t = 0; t < kTables; ++t) {
            io.Field16(tables[t].count);
            for (std::uint32_t i = 0; i < RegionCount(t) && !io.Failed(); ++i) {
                Region& r = tables[t].regions[i];
                io.Field32(r.address);
                io.Field32(r.sectorCount);
                io.Field32(r.sectorSize);
                if (tagged) {
                    for (std::uint8_t& b : r.tag)
                        io.Byte(b);
                    io.Field32(r.extra);
                }
            }
        }
    }

    // The regions of table t that were read: count, or 0 when the count was
    // above kMaxRegions.
    std::uint32_t RegionCount(std::uint32_t t) const;

    Table tables[kTables];

private:
    bool Tagged() const;
};

}  // namespace Talq::Protocol::IT
