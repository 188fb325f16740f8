#pragma once

// An instrument as the engine found it when it connected: where it is, what
// it is, and the versions of its software components.

#include <string>

#include <wx/string.h>

// A component's version and build; 0xFFFF for both when unknown.
struct ComponentVersion {
    int version = 0xFFFF;
    int build = 0xFFFF;
    bool IsKnown() const { return version != 0xFFFF || build != 0xFFFF; }
};

struct InstrumentIdentity {
    static constexpr int kComponents = 6;  // indexed by swType

    std::string path;  // the USB layer's device path
    wxString product;
    wxString serial;
    int imageType = 0;  // 0 operating system, 4 update mode
    ComponentVersion versions[kComponents];
    // The versions as one line: "Fennik 5 OS (HW 1):  Boot v1.00 b1, ...".
    wxString summary;
};
