/*
 * Turns the command line into an Options value and builds the help text that describes it. Parsing
 * goes in three steps: the first argument picks the command, a loop reads the options that this
 * command accepts, and checks after the loop refuse combinations that contradict each other. The
 * first problem met ends parsing with a message and no options. The help text is put together from
 * translated sections, fixed synopses and the exit code table; the limits and defaults it quotes
 * are typed into it, so they have to be changed together with the constants used in parsing.
 */
#include "cli/Options.h"

#include <charconv>
#include <optional>

#include <wx/translation.h>

#include "cli/ExitCode.h"

namespace {

// 86400 seconds, a day. The help text names this number as the limit of --wait.
constexpr int kMaxWaitSeconds = 24 * 60 * 60;

// The help is assembled as UTF-8 bytes whatever the locale, so translated pieces and plain
// literals can be appended to one string.
std::string Utf8(const wxString& text)
{
    return text.utf8_string();
}

// Accepts text only if all of it is one decimal number within low and high, both included.
// Requiring ptr == end refuses trailing characters: "10s" stops at the "s" and fails. Empty text,
// a leading space or plus sign, and values too large for int fail too. Note that number is already
// overwritten when only the range check fails, so a caller must not use it after false.
bool ParseNumber(const std::string& text, int& number, int low, int high)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, number);
    return ec == std::errc() && ptr == end && number >= low && number <= high;
}

}  // namespace

// The args start with the command itself, without the program's name. On an empty result error has
// been set; on success it is left as it was. When an option is repeated, the later value replaces
// the earlier one.
std::optional<Options> ParseOptions(const std::vector<std::string>& args, CShownText& error)
{
    Options options;
    if (args.empty()) {
        error = CShownText("a command is needed: list, update or log (see --help)");
        return std::nullopt;
    }
    const std::string& command = args[0];
    // A new Options already stands for Help, so it is returned untouched. Here and for --version,
    // whatever follows on the command line is not looked at.
    if (command == "--help" || command == "-h" || command == "help")
        return options;
    if (command == "--version") {
        options.command = Command::Version;
        return options;
    }
    if (command == "list")
        options.command = Command::List;
    else if (command == "update")
        options.command = Command::Update;
    else if (command == "log")
        options.command = Command::Log;
    else {
        error = CShownText("unknown command %s (see --help)", {wxString::FromUTF8(command)});
        return std::nullopt;
    }

    // Starts at 1 because args[0] was the command. The index also moves inside the value lambda
    // below, which steps over an argument it has used as a value.
    for (std::size_t i = 1; i < args.size(); ++i) {
        std::string arg = args[i];
        // --option=value is --option value.
        std::optional<std::string> inlineValue;
        // Splits at the first equals sign only, so --container=/tmp/a=b gives the option
        // --container and the value /tmp/a=b. Arguments without two leading dashes are left whole.
        if (const std::size_t equals = arg.find('='); arg.rfind("--", 0) == 0 && equals != std::string::npos) {
            inlineValue = arg.substr(equals + 1);
            arg.resize(equals);
        }
        const bool forList = options.command == Command::List;
        const bool forUpdate = options.command == Command::Update;
        const bool forLog = options.command == Command::Log;
        // Fetches the value of the current option, from after the equals sign or else from the
        // next argument. Resetting inlineValue marks it as used; the check at the end of the loop
        // body depends on that. A false return means that error is already set, so callers just
        // give up.
        auto value = [&](std::string& out) {
            if (inlineValue) {
                out = *inlineValue;
                inlineValue.reset();
                return true;
            }
            if (i + 1 >= args.size()) {
                error = CShownText("%s needs a value", {wxString::FromUTF8(arg)});
                return false;
            }
            out = args[++i];
            return true;
        };
        // Help wins over everything after it, but an error in an earlier argument has already been
        // reported by then.
        if (arg == "--help" || arg == "-h") {
            options.command = Command::Help;
            return options;
        }
        // Each branch tests the command along with the name, so an option that belongs to another
        // command falls through to the last else: "log --json" is reported as unknown for log.
        if (arg == "--json" && (forList || forUpdate)) {
            options.json = true;
        } else if (arg == "--quiet" && forUpdate) {
            options.quiet = true;
        } else if (arg == "--device" && forUpdate) {
            if (!value(options.device))
                return std::nullopt;
        } else if (arg == "--container" && forUpdate) {
            if (!value(options.container))
                return std::nullopt;
        } else if ((arg == "--wait" || arg == "--reboot-wait") && forUpdate) {
            std::string seconds;
            if (!value(seconds))
                return std::nullopt;
            const bool wait = arg == "--wait";
            // Both options share one path; the reference picks the field to fill. Zero is a valid
            // --wait, meaning do not wait, while --reboot-wait starts at 1. A refused number may
            // already be in the field, which does no harm because the options are then dropped.
            int& out = wait ? options.waitSeconds : options.rebootWaitSeconds;
            const int low = wait ? 0 : 1;
            const int high = wait ? kMaxWaitSeconds : Options::kMaxRebootWaitSeconds;
            if (!ParseNumber(seconds, out, low, high)) {
                error = CShownText("%s takes whole seconds from %s to %s, not \"%s\"",
                                   {wxString::FromUTF8(arg), NumberText(low), NumberText(high),
                                    wxString::FromUTF8(seconds)});
                return std::nullopt;
            }
            // Recorded apart from the number because "--wait 0" leaves waitSeconds at its default,
            // and the check against --all and --watch must still notice it.
            if (wait)
                options.waitGiven = true;
        } else if (arg == "--serial" && forLog) {
            if (!value(options.serial))
                return std::nullopt;
        } else if (arg == "--count" && forUpdate) {
            std::string number;
            if (!value(number))
                return std::nullopt;
            // Zero is refused here because a count of 0 stands for no limit; a count above 0
            // therefore proves later that the option was given.
            if (!ParseNumber(number, options.count, 1, 1000000)) {
                error = CShownText("--count takes a whole number from 1, not \"%s\"",
                                   {wxString::FromUTF8(number)});
                return std::nullopt;
            }
        } else if (arg == "--all" && forUpdate) {
            options.all = true;
        } else if (arg == "--watch" && forUpdate) {
            options.watch = true;
        } else if (arg == "--force" && forUpdate) {
            options.force = true;
        } else {
            // By now arg has lost any value after an equals sign, so "--foo=1" is named as --foo.
            error = CShownText("unknown option %s for %s (see --help)",
                               {wxString::FromUTF8(arg), wxString::FromUTF8(command)});
            return std::nullopt;
        }
        // A value still here was not taken by the option: "--json=yes" sets json above and is then
        // refused.
        if (inlineValue) {
            error = CShownText("%s takes no value", {wxString::FromUTF8(arg)});
            return std::nullopt;
        }
    }
    // The combinations are checked only after all arguments are read, so their order does not
    // matter: "--count 3 --watch" is as good as the reverse.
    if (options.all && options.watch) {
        error = CShownText("--all and --watch do not go together");
        return std::nullopt;
    }
    if (options.Bench() && !options.device.empty()) {
        error = CShownText("--device chooses one instrument; --all and --watch take every one");
        return std::nullopt;
    }
    // Tests waitGiven rather than waitSeconds, so an explicit zero is refused as well.
    if (options.Bench() && options.waitGiven) {
        error = CShownText("--wait waits for one instrument; --all takes those connected now and "
                           "--watch waits for every one");
        return std::nullopt;
    }
    if (options.count > 0 && !options.watch) {
        error = CShownText("--count goes with --watch");
        return std::nullopt;
    }
    if (options.force && !options.Bench()) {
        error = CShownText("--force goes with --all or --watch");
        return std::nullopt;
    }
    return options;
}

// Translations are looked up at each call, so the language has to be set before this runs.
std::string HelpText()
{
    // One message a paragraph or section, each with its own line breaks and
    // indentation: a translation keeps the option and command names and the
    // placeholders (PATH, FILE, SECONDS, N) and wraps its lines itself.
    std::string text = Utf8(_(
        "Usage: fennik5-cli COMMAND [OPTIONS]\n"
        "\n"
        "Updates the operating system of a Korvel Fennik 5 over USB from a terminal or a\n"
        "script, with the same update as the window of fennik5-update.\n"));
    // The blank lines between sections are added outside the translated messages, so a translation
    // cannot lose them.
    text += "\n";
    text += Utf8(_("Commands:\n"));
    // The synopses are the commands' own words: not for translation.
    text += "  list [--json]\n";
    text += Utf8(_(
        "      Every instrument found, one line each: device path, product, serial\n"
        "      number, the mode it runs (operating system or update mode) and the\n"
        "      versions of its Boot, Update, OS and TP components.\n"));
    text += "  update [--device PATH] [--container FILE] [--wait SECONDS]\n"
            "         [--reboot-wait SECONDS] [--json] [--quiet]\n";
    text += Utf8(_(
        "      Writes the carried operating system into the instrument, restarts it and\n"
        "      checks the version it then reports.\n"));
    text += "  update --all [--force] [--container FILE] [--reboot-wait SECONDS] [--json]\n"
            "               [--quiet]\n";
    text += Utf8(_(
        "      Updates every instrument connected now, all at once, one row each, and\n"
        "      ends with a summary. An instrument that already runs the carried\n"
        "      version and build is shown as up to date and not written.\n"));
    text += "  update --watch [--count N] [--force] [--container FILE]\n"
            "                 [--reboot-wait SECONDS] [--json] [--quiet]\n";
    text += Utf8(_(
        "      A station: updates every instrument connected now and each one plugged\n"
        "      in later, once per serial number, until Ctrl-C or until N are done\n"
        "      (updated or up to date); then it ends once every update that had\n"
        "      started has its outcome. One that failed is tried again when it is\n"
        "      plugged in again.\n"
        "      Refused, each with a row that says why: an instrument whose serial\n"
        "      number is already being updated, one without a serial number, two that\n"
        "      share one, one that another program holds. An instrument for which the\n"
        "      USB layer has no slot yet waits, with a row, until one frees.\n"));
    text += "  log [--serial SERIAL]\n";
    text += Utf8(_(
        "      Prints the record of updates (older file first); with --serial, one\n"
        "      instrument's history.\n"));
    text += "\n";
    // The defaults 0 and 120 and the limits 86400 and 3600 repeat values held in Options and in
    // kMaxWaitSeconds.
    text += Utf8(_(
        "Options:\n"
        "  --device PATH       the instrument at PATH (as list shows it); without it,\n"
        "                      the only instrument found\n"
        "  --container FILE    write this OS container instead of the carried one; it\n"
        "                      is checked first and refused before anything is sent\n"
        "  --wait SECONDS      wait that long for an instrument to appear, and one that\n"
        "                      was found to open (default 0: it must be there, and\n"
        "                      opens within 5 s; at most 86400); not with --all or\n"
        "                      --watch\n"
        "  --reboot-wait SECONDS\n"
        "                      how long to wait for the instrument to come back after\n"
        "                      it was restarted (default 120, at most 3600); then the\n"
        "                      update ends with exit status 5\n"
        "  --all, --watch      several instruments at once (see update)\n"
        "  --count N           --watch takes no more instruments once N are done, and\n"
        "                      ends when those it had started have their outcomes\n"
        "  --force             --all, --watch: write those that are up to date too\n"
        "  --json              one JSON object per line: per instrument (list), per\n"
        "                      event (update; with --all and --watch each names its\n"
        "                      instrument's \"serial\", and a closing \"summary\")\n"
        "  --quiet             only the outcome (update); with --all and --watch only\n"
        "                      the summary\n"
        "  --help              this text\n"
        "  --version           the program's version and the carried OS's version\n"));
    text += "\n";
    // The 5 seconds are those of kSecondStopWithin in the stop policy.
    text += Utf8(_(
        "During an update, a first Ctrl-C only warns: stopping leaves the instrument in\n"
        "its update mode, from which another update recovers it. A second one within 5\n"
        "seconds stops. SIGTERM stops at once, in the same way, and the program then\n"
        "ends by that signal. A Ctrl-C or SIGTERM leaves an outcome already reached as\n"
        "it is.\n"));
    text += "\n";
    text += Utf8(_(
        "Texts that come from an instrument (serial number, product name, versions,\n"
        "its messages) are printed with their control characters as \\xNN; --json\n"
        "and the record of updates keep them, escaped as JSON and as the record does.\n"));
    text += "\n";
    text += Utf8(_("Exit status:\n"));
    // Taken from the table, so a code added there appears here without a change.
    for (const ExitCodeEntry& entry : ExitCodes()) {
        std::string code = std::to_string(static_cast<int>(entry.code));
        // Pads the number to five characters so that the meanings line up: "0" gets four spaces,
        // "130" gets two. A longer number would be cut.
        code.resize(5, ' ');
        text += "  " + code + Utf8(wxGetTranslation(wxString::FromUTF8(entry.meaning))) + "\n";
    }
    // These codes are written out by hand, unlike the list above, and have to follow the table if
    // it changes.
    text += Utf8(_(
        "update --all and --watch: 0 when every instrument was updated or was up to\n"
        "date, 1 when one or more failed (the summary names each one's own code), 3\n"
        "when --all finds none, 130 after Ctrl-C.\n"));
    text += "\n";
    text += Utf8(_(
        "Files:\n"
        "  $XDG_STATE_HOME/fennik5/updates.log (else ~/.local/state/fennik5/updates.log;\n"
        "  on Windows %LOCALAPPDATA%\\Korvel\\Fennik 5\\updates.log): the record of\n"
        "  updates, one line per event, kept by this program and the window alike.\n"));
    text += "\n";
    text += Utf8(_(
        "Environment:\n"
        "  KORVEL_VUSB_DIR       the virtual USB bus folder (fennik5-sim)\n"
        "  FENNIK_USB_BACKEND    libusb or virtual: one backend only\n"));
    return text;
}
