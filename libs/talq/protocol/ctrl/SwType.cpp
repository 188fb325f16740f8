/*
 * Turns a software component number into its display name by indexing a fixed table.
 */
#include "talq/protocol/ctrl/SwType.h"

#include <iterator>

namespace Talq::Protocol::Ctrl {

const char* VersionTypeName(int swType)
{
    static constexpr const char* kNames[] = {"OS", "TP", "Reserved1", "Reserved2", "Update", "Boot"};
    // The signed argument is checked at both ends before it is used as an index, so -1 and 6 both
    // give "Unknown".
    if (swType < 0 || swType >= static_cast<int>(std::size(kNames)))
        return "Unknown";
    return kNames[swType];
}

}  // namespace Talq::Protocol::Ctrl
