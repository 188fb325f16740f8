/*
 * Decides whether a container's first image may be used, going from the entry table to entry 0 to
 * the image itself, and supplies the texts for each failure. The image is read only once its entry
 * is known to lie inside the container.
 */
#include "update/ContainerCheck.h"

#include "update/BinFile.h"
#include "update/CabFile.h"

#include <wx/translation.h>

namespace {

// wxTRANSLATE only marks the text for the message catalogue; the string stays untranslated here.
constexpr const char* kImageBroken =
    wxTRANSLATE("ERROR: OS BinFile seems broken. Checksum does not match.");

}  // namespace

ContainerCheck CheckContainer(const std::uint8_t* data, std::uint32_t size)
{
    // Starts as HeaderInvalid with version and build 0xFFFF, so the early returns set at most
    // their own fault.
    ContainerCheck check;
    // Nothing is read from a container that is not there.
    const CCabFile cab(data, data ? size : 0);
    if (!data || !cab.IsValid())
        return check;
    // An entry 0 that is not in use holds no image, whatever its length says.
    if (cab.GetImageOffset(0) == 0 || !cab.HasImage(0)) {
        // A zero offset would lay the image over the 32-byte entry table, which HasImage does not
        // test for.
        check.fault = ContainerFault::NoImage;
        return check;
    }
    const CBinFile image(data + cab.GetImageOffset(0), cab.GetImageLength(0));
    if (!image.IsValid()) {
        check.fault = ContainerFault::ImageBroken;
        return check;
    }
    check.fault = ContainerFault::None;
    check.version = image.GetVersion();
    check.build = image.GetBuild();
    return check;
}

ContainerRefusal CarriedContainerRefusal(ContainerFault fault)
{
    switch (fault) {
    case ContainerFault::None:
        break;
    case ContainerFault::HeaderInvalid:
        return {wxTRANSLATE("ERROR: Resource CAB-file does not validate."),
                wxTRANSLATE("ERROR: Resource CAB-file does note validate.")};
    case ContainerFault::NoImage:
        return {wxTRANSLATE("ERROR: Resource CAB-file parse error."),
                wxTRANSLATE("ERROR: Resource CAB-file parse error.")};
    case ContainerFault::ImageBroken:
        return {kImageBroken, kImageBroken};
    }
    return {"", ""};
}
