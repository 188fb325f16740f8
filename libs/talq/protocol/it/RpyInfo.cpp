/*
 * Holds the two decisions that shape the memory layout message: whether regions are tagged and how
 * many of them count.
 */
#include "talq/protocol/it/RpyInfo.h"

#include "talq/port/ProtocolBase.h"

namespace Talq::Protocol::IT {

bool CRpyInfo::Tagged() const
{
    // Version 2 gives the short region layout and version 3 the tagged one; no protocol object
    // also means the short one.
    return m_protocol && m_protocol->GetVersion() >= kTaggedFromVersion;
}

std::uint32_t CRpyInfo::RegionCount(std::uint32_t t) const
{
    // The index is tested before the table is touched, so t = 3 gives 0; a count of 16 is returned
    // as it is, while 17 gives 0.
    if (t >= kTables || tables[t].count > kMaxRegions)
        return 0;
    return tables[t].count;
}

}  // namespace Talq::Protocol::IT
