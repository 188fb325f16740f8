/*
 * Runs one command line and turns its outcome into an exit status. RunTool picks the command, and
 * Make passes the remaining arguments on to one of three makers. Mistakes are thrown from wherever
 * they are found and become a message and a status only in RunTool. Each maker parses, builds and
 * checks everything in memory and writes the output file last, so a refused input leaves an
 * existing output file as it was.
 */
#include "tools/container/Commands.h"

#include "tools/container/CabWriter.h"
#include "tools/container/FileIo.h"
#include "tools/container/ImageWriter.h"
#include "tools/container/Report.h"
#include "tools/container/StandIn.h"
#include "update/BinFile.h"

#include <charconv>
#include <limits>
#include <sstream>

namespace ContainerTool {
namespace {

// States limits that the parsers below enforce, such as four-character names and one to four
// images, so both have to change together.
constexpr const char* kUsage =
    "usage:\n"
    "  fennik5-container info FILE\n"
    "      the entries of the container FILE, and for each image its version,\n"
    "      build, sections and checksums, and the verdict of every test\n"
    "  fennik5-container info --image FILE\n"
    "      the same for one OS image on its own\n"
    "  fennik5-container make image OUT --version N --build N\n"
    "                        (--section | --compressed) NAME ADDRESS FILE ...\n"
    "      an OS image from section files, in the order given; NAME is four\n"
    "      printable characters, exactly one section is \"CODE\"; --compressed\n"
    "      stores the section run-length coded\n"
    "  fennik5-container make cab OUT IMAGE...\n"
    "      a container of one to four OS images, back to back\n"
    "  fennik5-container make standin OUT [--version N --build N]\n"
    "      the stand-in OS container the updater carries; with --version and\n"
    "      --build, its first image reports that version and build instead\n"
    "Numbers are decimal or hexadecimal with 0x. Exit status: 0 done and\n"
    "valid, 1 invalid or unreadable input or a failed write, 2 usage error.\n";

// A mistake on the command line.
class CUsageError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The whole text has to be a number: signs, spaces and trailing characters are refused. A leading
// zero does not mean octal, so "010" is 10. Callers that narrow the result to 16 bits pass 0xFFFF
// as max, which keeps their cast exact.
std::uint32_t ParseNumber(const std::string& text, std::uint32_t max, const char* what)
{
    // from_chars does not accept the 0x prefix itself, so it is skipped by hand. A bare "0x" is
    // too short to count as hexadecimal; it is read as decimal, stops at the x and is refused.
    const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    const char* first = text.data() + (hex ? 2 : 0);
    const char* last = text.data() + text.size();
    // Wider than the result, so that 0x100000000 is read in full and refused by the comparison
    // with max. Numbers beyond 64 bits are reported through ec.
    std::uint64_t value = 0;
    const auto [end, ec] = std::from_chars(first, last, value, hex ? 16 : 10);
    if (text.empty() || ec != std::errc() || end != last || value > max) {
        std::ostringstream message;
        message << what << " \"" << text << "\" is not a number from 0 to " << max;
        throw CUsageError(message.str());
    }
    return static_cast<std::uint32_t>(value);
}

// Spaces count as printable. Bytes above 0x7E fail whether char is signed or not: as negative
// values they miss the lower bound, as positive ones the upper.
std::string ParseName(const std::string& text)
{
    bool printable = text.size() == 4;
    for (char c : text)
        printable = printable && c >= 0x20 && c <= 0x7E;
    if (!printable)
        throw CUsageError("section name \"" + text + "\" is not four printable characters");
    return text;
}

int Info(const std::vector<std::string>& args, std::ostream& out)
{
    const bool image = args.size() == 2 && args[0] == "--image";
    if (args.size() != 1 && !image)
        throw CUsageError("info takes one file, or --image and one file");
    const std::vector<std::uint8_t> bytes = ReadFileBytes(args.back());
    // The report goes to out even for an invalid file; only the exit status tells the two apart.
    const bool valid = image ? ReportImage(out, bytes) : ReportContainer(out, bytes);
    return valid ? kExitOk : kExitInvalid;
}

int MakeImage(const std::vector<std::string>& args, std::ostream& out)
{
    // Catches a forgotten output name, which would otherwise create a file named after the first
    // option.
    if (args.empty() || args[0].starts_with("--"))
        throw CUsageError("make image needs an output file first");
    ImageSpec spec;
    bool haveVersion = false;
    bool haveBuild = false;
    unsigned codeSections = 0;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        // Has to be called while i is still at the option. With four arguments and the option at
        // 1, asking for three values fails, because only 2 and 3 follow it.
        auto needValues = [&](std::size_t count) {
            if (i + count >= args.size())
                throw CUsageError(option + " needs " + std::to_string(count) + " values");
        };
        if (option == "--version" || option == "--build") {
            needValues(1);
            const std::string& text = args[++i];
            if (option == "--version") {
                // A repeated option is accepted and the last value wins.
                spec.version = static_cast<std::uint16_t>(ParseNumber(text, 0xFFFF, "version"));
                haveVersion = true;
            } else {
                spec.build = static_cast<std::uint16_t>(ParseNumber(text, 0xFFFF, "build"));
                haveBuild = true;
            }
        } else if (option == "--section" || option == "--compressed") {
            needValues(3);
            const std::string name = ParseName(args[i + 1]);
            const std::uint32_t address = ParseNumber(args[i + 2], 0xFFFFFFFF, "address");
            std::vector<std::uint8_t> data = ReadFileBytes(args[i + 3]);
            i += 3;
            // Tested before the section is added, so an image may reach kImageMaxSections but not
            // pass it.
            if (spec.sections.size() == kImageMaxSections)
                throw CUsageError("an image holds at most 16 sections");
            // The comparison adds 1 or 0. The total is judged after the loop, as the CODE section
            // may stand anywhere in the order.
            codeSections += name == "CODE";
            spec.sections.push_back(option == "--section"
                                        ? PlainSection(name, address, std::move(data))
                                        : CompressedSection(name, address, data));
        } else {
            throw CUsageError("make image: unknown option " + option);
        }
    }
    if (!haveVersion || !haveBuild)
        throw CUsageError("make image needs --version and --build");
    if (codeSections != 1)
        throw CUsageError("an image needs exactly one \"CODE\" section");

    const std::vector<std::uint8_t> image = BuildImage(spec);
    // What the updater would refuse is never written.
    if (!CBinFile(image.data(), static_cast<std::uint32_t>(image.size())).IsValid()) {
        // The error carries the same report that info --image prints, so the user sees which test
        // failed although no file was written.
        std::ostringstream report;
        ReportImage(report, image);
        throw CToolError("the image would not be valid:\n" + report.str());
    }
    WriteFileBytes(args[0], image);
    out << "Wrote " << args[0] << ": " << image.size() << " bytes\n";
    return kExitOk;
}

int MakeCab(const std::vector<std::string>& args, std::ostream& out)
{
    // The output name takes one place, so two to five arguments are accepted.
    if (args.size() < 2 || args.size() > 1 + kCabEntryCount)
        throw CUsageError("make cab needs an output file and one to four images");
    std::vector<Bytes> images;
    for (std::size_t i = 1; i < args.size(); ++i) {
        images.push_back(ReadFileBytes(args[i]));
        // Refers into images, where a later push_back may move the elements, so it is used only
        // within this round.
        const Bytes& image = images.back();
        const CBinFile reader(image.data(), static_cast<std::uint32_t>(image.size()));
        if (!reader.IsValid()) {
            std::ostringstream report;
            ReportImage(report, image);
            throw CToolError(args[i] + " is not a valid OS image:\n" + report.str());
        }
    }
    // The images are valid one by one, but together they may still be too large. BuildCab then
    // throws std::invalid_argument, which RunTool reports with status 1.
    const Bytes cab = BuildCab(images);
    WriteFileBytes(args[0], cab);
    out << "Wrote " << args[0] << ": " << cab.size() << " bytes\n";
    return kExitOk;
}

int MakeStandIn(const std::vector<std::string>& args, std::ostream& out)
{
    if (args.empty() || args[0].starts_with("--"))
        throw CUsageError("make standin takes one output file");
    std::uint16_t version = StandIn::kVersion;
    std::uint16_t build = StandIn::kFirstBuild;
    bool haveVersion = false;
    bool haveBuild = false;
    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& option = args[i];
        if (option != "--version" && option != "--build")
            throw CUsageError("make standin: unknown option " + option);
        if (i + 1 >= args.size())
            throw CUsageError(option + " needs a value");
        // Steps over the value, so the loop sees only options and a value is never checked as one.
        const std::string& text = args[++i];
        if (option == "--version") {
            version = static_cast<std::uint16_t>(ParseNumber(text, 0xFFFF, "version"));
            haveVersion = true;
        } else {
            build = static_cast<std::uint16_t>(ParseNumber(text, 0xFFFF, "build"));
            haveBuild = true;
        }
    }
    // Flags are kept because the numbers cannot show whether an option was given: a user may type
    // the default values.
    if (haveVersion != haveBuild)
        throw CUsageError("make standin takes --version and --build together");
    // After the check above both options are present or neither is, so one flag is enough to
    // choose.
    const Bytes cab = haveVersion ? StandIn::MakeContainer(version, build) : StandIn::MakeContainer();
    WriteFileBytes(args[0], cab);
    out << "Wrote " << args[0] << ": " << cab.size() << " bytes\n";
    return kExitOk;
}

int Make(const std::vector<std::string>& args, std::ostream& out)
{
    if (args.empty())
        throw CUsageError("make what: image, cab or standin");
    // May be empty, as in "make cab" alone; each maker checks its own count.
    const std::vector<std::string> rest(args.begin() + 1, args.end());
    if (args[0] == "image")
        return MakeImage(rest, out);
    if (args[0] == "cab")
        return MakeCab(rest, out);
    if (args[0] == "standin")
        return MakeStandIn(rest, out);
    throw CUsageError("make " + args[0] + ": unknown; image, cab or standin");
}

}  // namespace

int RunTool(const std::vector<std::string>& args, std::ostream& out, std::ostream& err)
{
    try {
        if (args.empty())
            throw CUsageError("no command");
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (args[0] == "info")
            return Info(rest, out);
        if (args[0] == "make")
            return Make(rest, out);
        if (args[0] == "help" || args[0] == "--help" || args[0] == "-h") {
            // Help that was asked for goes to out with status 0, while after a usage error the
            // same text goes to err with status 2.
            out << kUsage;
            return kExitOk;
        }
        throw CUsageError("unknown command " + args[0]);
    } catch (const CUsageError& e) {
        err << "fennik5-container: " << e.what() << '\n' << kUsage;
        return kExitUsage;
    } catch (const CToolError& e) {
        err << "fennik5-container: " << e.what() << '\n';
        return kExitInvalid;
    } catch (const std::invalid_argument& e) {
        // Reached when a builder refuses its input, for example BuildCab on a container of 4 GiB.
        // Exceptions of other kinds, such as std::bad_alloc, pass on to the caller.
        err << "fennik5-container: " << e.what() << '\n';
        return kExitInvalid;
    }
}

}  // namespace ContainerTool
