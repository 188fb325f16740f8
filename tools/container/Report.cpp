/*
 * Prints a container or a single image as text and returns whether it is valid. ReportContainer
 * lists the entries, then hands each image that lies inside the container to ReportBin, which
 * ReportImage calls directly. The readers CCabFile and CBinFile supply the fields and check
 * results, and the verdict functions turn a failed step into words. An invalid header does not
 * stop the report: its fields are still printed unless the input is too short to hold them.
 */
#include "tools/container/Report.h"

#include "update/BinFile.h"
#include "update/CabFile.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace ContainerTool {
namespace {

// The attribute lets the compiler check the arguments against the format string: parameter 1 is
// the format, the values start at 2.
std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));

std::string Format(const char* format, ...)
{
    // vsnprintf cuts the text at 255 characters and ends it with a zero, so this serves short
    // pieces of a line only.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// A name as it is stored, printable bytes as they are, others escaped.
std::string Quoted(std::string_view name)
{
    std::string text = "\"";
    for (char c : name) {
        // Without the unsigned type a negative char would be widened with its sign, and byte 0xFF
        // would print as \xFFFFFFFF. The quote and the backslash are escaped too, so that they
        // cannot be mistaken for the closing quote or for an escape.
        const auto b = static_cast<unsigned char>(c);
        if (b >= 0x20 && b <= 0x7E && c != '"' && c != '\\')
            text += c;
        else
            text += Format("\\x%02X", b);
    }
    return text + "\"";
}

// Words the result of the container test. The switch has no default, so a compiler that warns
// about unhandled enumerators can point out a new step without a text; the last return covers such
// a value at run time.
std::string CabVerdict(const CCabFile& cab)
{
    const CabFileCheck check = cab.Check();
    switch (check.step) {
    case CabFileCheck::Step::Valid:
        return "valid";
    case CabFileCheck::Step::TooShort:
        return "invalid: shorter than its 32-byte header";
    case CabFileCheck::Step::NoImage:
        return "invalid: no entry is in use";
    case CabFileCheck::Step::Outside:
        return Format("invalid: entry %u reaches past the end of the container", check.entry);
    case CabFileCheck::Step::Overlap:
        return Format("invalid: entries %u and %u overlap", check.entry, check.other);
    }
    return "invalid";
}

std::string BinVerdict(const CBinFile& bin)
{
    const BinFileCheck check = bin.Check();
    // Looked up before the step is known, so GetSection has to accept check.section even for steps
    // that concern no section.
    const BinSection& s = bin.GetSection(check.section);
    using Step = BinFileCheck::Step;
    switch (check.step) {
    case Step::Valid:
        return "valid";
    case Step::TooShort:
        return Format("invalid at the header: shorter than its %u-byte header",
                      CBinFile::kHeaderSize);
    case Step::Blank:
        return "invalid at step 1, blank: the header starts with eight 0xFF bytes (erased flash)";
    case Step::HeaderChecksum:
        // Four digits are the least width, not a limit: a value above 0xFFFF prints in full.
        return Format("invalid at step 2, header checksum: 0x%04X stored, 0x%04X computed",
                      bin.GetHeaderChecksum(), bin.ComputeHeaderChecksum());
    case Step::Format:
        return Format("invalid at step 3, format: %u, not %u", bin.GetFormat(), CBinFile::kFormat);
    case Step::SectionCount:
        return Format("invalid at step 4, section count: %u, more than %u",
                      bin.GetSectionCount(), CBinFile::kMaxSections);
    case Step::Code:
        return "invalid at step 4, \"CODE\" section: none, or more than one";
    case Step::SectionName:
        return Format("invalid at step 5, section %u: its name is not printable", check.section);
    case Step::SectionOutside:
        return Format("invalid at step 5, section %u: its stored bytes (%u at offset %u) lie "
                      "outside the image",
                      check.section, s.GetStoredLength(), s.GetOffset());
    // The sum is computed again here for the message; the check result brings only the step and
    // the section number.
    case Step::SectionChecksum:
        return Format("invalid at step 5, section %u: checksum 0x%04X stored, 0x%04X computed",
                      check.section, s.GetStoredChecksum(), bin.ComputeStoredChecksum(s));
    }
    return "invalid";
}

void ReportSections(std::ostream& out, const CBinFile& bin, const char* indent)
{
    const unsigned count = bin.GetSectionCount();
    // The count comes from the header and may be larger than the table. A count of 200 is printed
    // as 200, but only kMaxSections records are listed.
    const unsigned shown = count < CBinFile::kMaxSections ? count : CBinFile::kMaxSections;
    out << indent << Format("Sections: %u", count) << '\n';
    for (unsigned i = 0; i < shown; ++i) {
        const BinSection& s = bin.GetSection(i);
        // The string from Quoted lives until the end of this whole statement, so its c_str() stays
        // usable while Format runs.
        out << indent
            << Format("  %u %s offset %u, data %u bytes, load address 0x%08X, ", i,
                      Quoted(s.GetName()).c_str(), s.GetOffset(), s.GetLength(), s.GetAddress());
        if (s.IsCompressed())
            out << Format("compressed to %u bytes", s.GetCompressedLength());
        else
            out << "as is";
        out << '\n' << indent << "    ";
        // A compressed section has two checksums, one for the contents and one for the stored
        // bytes. For a section stored as is, only the second is printed.
        if (s.IsCompressed())
            out << Format("data checksum 0x%04X (of the decoded contents, not tested), ",
                          s.GetChecksum());
        out << Format("stored checksum 0x%04X", s.GetStoredChecksum());
        // The computation reads the stored bytes, so it is made only when they lie within the
        // image.
        if (bin.IsSectionInside(s))
            out << Format(", computed 0x%04X", bin.ComputeStoredChecksum(s));
        else
            out << ", stored bytes outside the image";
        out << '\n';
    }
}

bool ReportBin(std::ostream& out, const CBinFile& bin, const char* indent)
{
    // A file shorter than the header has no fields to show and gets the verdict line alone.
    if (bin.Check().step != BinFileCheck::Step::TooShort) {
        out << indent
            << Format("Version %u (%u.%02u), build %u, format %u", bin.GetVersion(),
                      bin.GetVersion() / 100u, bin.GetVersion() % 100u, bin.GetBuild(),
                      bin.GetFormat())
            << '\n';
        out << indent
            << Format("Header checksum 0x%04X, computed 0x%04X", bin.GetHeaderChecksum(),
                      bin.ComputeHeaderChecksum())
            << '\n';
        // Without a code address the line is left out; the verdict below still names the reason.
        const std::uint32_t code = bin.GetCodeAddress();
        if (code != CBinFile::kNoCodeAddress)
            out << indent << Format("Start address 0x%08X", code) << '\n';
        ReportSections(out, bin, indent);
    }
    out << indent << "Image test: " << BinVerdict(bin) << '\n';
    return bin.IsValid();
}

}  // namespace

bool ReportContainer(std::ostream& out, std::span<const std::uint8_t> container)
{
    // Sizes are handled in 32 bits, so the caller must pass less than 4 GiB, which ReadFileBytes
    // ensures for files.
    const auto size = static_cast<std::uint32_t>(container.size());
    const CCabFile cab(container.data(), size);
    out << Format("Container: %u bytes", size) << '\n';
    if (cab.Check().step != CabFileCheck::Step::TooShort) {
        for (unsigned i = 0; i < CCabFile::kEntryCount; ++i) {
            out << Format("Entry %u: offset 0x%08X, length 0x%08X (%u bytes)", i,
                          cab.GetImageOffset(i), cab.GetImageLength(i), cab.GetImageLength(i));
            // An entry not in use is told apart from one that is in use but has no image within
            // the container.
            if (!cab.IsEntryInUse(i))
                out << ", empty";
            else if (!cab.HasImage(i))
                out << ", outside the container";
            out << '\n';
        }
    }
    out << "Container test: " << CabVerdict(cab) << '\n';
    bool valid = cab.IsValid();

    for (unsigned i = 0; i < CCabFile::kEntryCount; ++i) {
        // The offset and length may be used to form a pointer into the container only once
        // HasImage has accepted the entry.
        if (!cab.HasImage(i))
            continue;
        out << '\n' << Format("Image %u", i) << '\n';
        const CBinFile bin(container.data() + cab.GetImageOffset(i), cab.GetImageLength(i));
        // ReportBin stands on the left so that it runs even when valid is already false; the other
        // way round, one failure would suppress the reports of the images after it.
        valid = ReportBin(out, bin, "  ") && valid;
    }
    return valid;
}

bool ReportImage(std::ostream& out, std::span<const std::uint8_t> image)
{
    const auto length = static_cast<std::uint32_t>(image.size());
    out << Format("Image: %u bytes", length) << '\n';
    return ReportBin(out, CBinFile(image.data(), length), "");
}

}  // namespace ContainerTool
