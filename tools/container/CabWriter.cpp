/*
 * Builds a container in memory. BuildCab checks the images, starts with a zeroed header and
 * appends each image, while SetCabEntry writes its place into the header. The total is summed in
 * 64 bits and checked before offsets are narrowed to 32.
 */
#include "tools/container/CabWriter.h"

#include "talq/streams/BitStreamO.h"

#include <limits>
#include <stdexcept>

namespace ContainerTool {

Bytes BuildCab(const std::vector<Bytes>& images)
{
    if (images.empty() || images.size() > kCabEntryCount)
        throw std::invalid_argument("a container holds one to four images");
    std::uint64_t size = kCabHeaderSize;
    for (const Bytes& image : images) {
        if (image.empty())
            throw std::invalid_argument("an image is not empty");
        size += image.size();
    }
    if (size > std::numeric_limits<std::uint32_t>::max())
        throw std::invalid_argument("the container would be 4 GiB or more");

    Bytes cab(kCabHeaderSize);
    cab.reserve(size);
    for (std::size_t i = 0; i < images.size(); ++i) {
        // Runs before the insert, while cab.size() is still this image's offset: 32, then 132
        // after a 100-byte image.
        SetCabEntry(cab, static_cast<unsigned>(i), static_cast<std::uint32_t>(cab.size()),
                    static_cast<std::uint32_t>(images[i].size()));
        cab.insert(cab.end(), images[i].begin(), images[i].end());
    }
    return cab;
}

void SetCabEntry(Bytes& cab, unsigned index, std::uint32_t offset, std::uint32_t length)
{
    if (cab.size() < kCabHeaderSize || index >= kCabEntryCount)
        throw std::invalid_argument("no such container entry");
    Talq::CBitStreamO out(cab.data(), kCabHeaderSize * 8);
    // The position is in bits: entry 2 starts at bit 128, byte 16.
    out.SetPos(index * 64);
    out.Write32(offset);
    out.Write32(length);
}

}  // namespace ContainerTool
