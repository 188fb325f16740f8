#include "tools/container/StandIn.h"

#include "tools/container/CabWriter.h"
#include "tools/container/CompressibleFiller.h"
#include "tools/container/Filler.h"
#include "update/BinFile.h"
#include "update/ByteSum16.h"
#include "update/CabFile.h"

#include <stdexcept>

namespace ContainerTool::StandIn {
namespace {

constexpr std::uint32_t kSramLength = 64640;
constexpr std::uint32_t kArm0Length = 748;
constexpr std::uint32_t kFirstCodeLength = 2061720;
constexpr std::uint32_t kFirstCodeStored = 1206154;
constexpr std::uint32_t kFirstImageLength = 0x1369CA;
constexpr std::uint32_t kSecondImageLength = 0x604DA;
// The second image: the sections fill the image exactly, with one pad
// byte before "ARM0" since the "CODE" code is odd.
constexpr std::uint32_t kSecondCodeStored =
    kSecondImageLength - 724 - kSramLength - 1 - kArm0Length;
constexpr std::uint32_t kSecondCodeLength = 561000;
static_assert(kSecondCodeStored % 2 == 1);

constexpr std::uint64_t kFirstSeed = 0x46454E4E494B0124ull;
constexpr std::uint64_t kSecondSeed = 0x46454E4E494B0058ull;

std::uint16_t Sum16Of(std::uint16_t checksum)
{
    return static_cast<std::uint16_t>(~checksum);
}

ImageSpec Spec(std::uint16_t build, const Contents& c)
{
    ImageSpec spec;
    spec.version = kVersion;
    spec.build = build;
    spec.sections.push_back(PlainSection("SRAM", kSramAddress, c.sram));
    spec.sections.push_back(EncodedSection("CODE", kCodeAddress, c.code, c.codeStored));
    spec.sections.push_back(PlainSection("ARM0", kArm0Address, c.arm0));
    return spec;
}

unsigned ByteSumOf(std::uint32_t value)
{
    return (value & 0xFF) + ((value >> 8) & 0xFF) + ((value >> 16) & 0xFF) + (value >> 24);
}

// The header checksum covers the section table, and with it the "CODE"
// section's data checksum, which no test of a compressed section looks at.
// The contents are moved so that this field makes the header sum right,
// while the code keeps its own documented checksum.
void ReachDocumentedChecksums(Contents& c, CompressibleFiller& code)
{
    const std::uint32_t storedSum = Sum32(code.stored);
    const std::uint32_t plainSum = Sum32(code.plain);
    // The smallest move of the code's sum that gives its checksum.
    const std::int64_t nearest = static_cast<std::int16_t>(
        static_cast<std::uint16_t>(Sum16Of(kCodeStoredChecksum) - storedSum));
    c.code = code.plain;
    c.codeStored = code.stored;

    // The contents' sum can move by the code's move plus any multiple of
    // 129 (CompressibleFiller.h). A byte sum keeps its value modulo 3, as
    // 129 does, so the code's sum may also have to move by 65536 more or
    // less (which changes the high half of its checksum field in the
    // header) before the checksum bytes of the contents can add up to what
    // the header still needs.
    for (std::int64_t storedDelta : {nearest, nearest + 65536, nearest - 65536}) {
        ImageSpec spec = Spec(kFirstBuild, c);
        spec.sections[1].dataChecksum = 0;
        spec.sections[1].storedChecksum = ~(storedSum + static_cast<std::uint32_t>(storedDelta));
        const Bytes header = BuildImage(spec);
        const std::uint16_t rest = ByteSum16(header.data() + 8, kImageHeaderSize - 8, 0);
        const unsigned wanted = static_cast<std::uint16_t>(Sum16Of(kHeaderChecksum) - rest);
        for (std::int64_t k = 0; k < 100000; ++k) {
            for (std::int64_t r : {k, -k}) {
                const std::int64_t plainDelta = storedDelta + 129 * r;
                const auto sum = static_cast<std::uint32_t>(plainSum + plainDelta);
                if (ByteSumOf(~sum) != wanted)
                    continue;
                ShiftSums(code, plainDelta, storedDelta);
                c.code = std::move(code.plain);
                c.codeStored = std::move(code.stored);
                return;
            }
        }
    }
    throw std::logic_error("the stand-in cannot reach the documented header checksum");
}

}  // namespace

Contents MakeFirstContents()
{
    CFiller random(kFirstSeed);
    Contents c;
    c.sram = random.Bytes(kSramLength);
    AdjustByteSum16(c.sram, Sum16Of(kSramChecksum));
    c.arm0 = random.Bytes(kArm0Length);
    AdjustByteSum16(c.arm0, Sum16Of(kArm0Checksum));
    CompressibleFiller code = MakeCompressibleFiller(kFirstCodeLength, kFirstCodeStored, random);
    ReachDocumentedChecksums(c, code);
    return c;
}

Contents MakeSecondContents()
{
    CFiller random(kSecondSeed);
    Contents c;
    c.sram = random.Bytes(kSramLength);
    c.arm0 = random.Bytes(kArm0Length);
    CompressibleFiller code = MakeCompressibleFiller(kSecondCodeLength, kSecondCodeStored, random);
    c.code = std::move(code.plain);
    c.codeStored = std::move(code.stored);
    return c;
}

Bytes MakeImage(std::uint16_t build, const Contents& contents)
{
    return BuildImage(Spec(build, contents));
}

Bytes MakeContainer()
{
    const Bytes first = MakeImage(kFirstBuild, MakeFirstContents());
    const Bytes second = MakeImage(kSecondBuild, MakeSecondContents());
    Bytes cab = BuildCab({first, second});

    // The generator checks its own work with the program's readers.
    const CCabFile reader(cab.data(), static_cast<std::uint32_t>(cab.size()));
    bool ok = cab.size() == kContainerSize && reader.IsValid() &&
              reader.GetImageOffset(0) == 0x20 && reader.GetImageLength(0) == kFirstImageLength &&
              reader.GetImageOffset(1) == 0x1369EA &&
              reader.GetImageLength(1) == kSecondImageLength;
    for (unsigned i = 0; ok && i < 2; ++i) {
        const CBinFile image(cab.data() + reader.GetImageOffset(i), reader.GetImageLength(i));
        ok = image.IsValid();
    }
    const CBinFile image(cab.data() + 0x20, kFirstImageLength);
    ok = ok && image.GetHeaderChecksum() == kHeaderChecksum &&
         image.GetSection(0).GetChecksum() == kSramChecksum &&
         image.GetSection(1).GetCompressedChecksum() == kCodeStoredChecksum &&
         image.GetSection(2).GetChecksum() == kArm0Checksum;
    if (!ok)
        throw std::logic_error("the stand-in container came out malformed");
    return cab;
}

Bytes MakeContainer(std::uint16_t firstVersion, std::uint16_t firstBuild)
{
    Bytes cab = MakeContainer();
    std::uint8_t* header = cab.data() + 0x20;
    header[0] = static_cast<std::uint8_t>(firstVersion >> 8);
    header[1] = static_cast<std::uint8_t>(firstVersion);
    header[4] = static_cast<std::uint8_t>(firstBuild >> 8);
    header[5] = static_cast<std::uint8_t>(firstBuild);
    return cab;
}

}  // namespace ContainerTool::StandIn
