#pragma once

// The instrument's software components, numbered by swType in CRpyVersion,
// CQryVersionSpec and CReqReboot, and the names the updater shows for them.

namespace Talq::Protocol::Ctrl {

enum SwType : int {
    kSwOs = 0,
    kSwTp = 1,
    kSwReserved1 = 2,
    kSwReserved2 = 3,
    kSwUpdate = 4,  // the instrument's update mode
    kSwBoot = 5,
};

// "OS", "TP", "Reserved1", "Reserved2", "Update", "Boot"; "Unknown" for any
// other number.
const char* VersionTypeName(int swType);

}  // namespace Talq::Protocol::Ctrl
