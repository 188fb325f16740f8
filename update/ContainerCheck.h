#pragma once

// Whether a container may be written into an instrument: its header, its
// first image and that image's checksums. A plain function, so that a
// front end checks a container before any instrument is involved.

#include <cstdint>

enum class ContainerFault {
    None,
    HeaderInvalid,  // no container header, or one that fails its checks
    NoImage,        // entry 0 holds no image
    ImageBroken,    // the first image fails its own checks
};

struct ContainerCheck {
    ContainerFault fault = ContainerFault::HeaderInvalid;
    int version = 0xFFFF;  // of the first image, when it is sound
    int build = 0xFFFF;
    bool Ok() const { return fault == ContainerFault::None; }
};

// Reads nothing outside data[0, size); data may be null.
ContainerCheck CheckContainer(const std::uint8_t* data, std::uint32_t size);

// The texts with which the carried container is refused (status line and
// message), as the window has always shown them.
struct ContainerRefusal {
    const char* status;
    const char* message;
};
ContainerRefusal CarriedContainerRefusal(ContainerFault fault);
