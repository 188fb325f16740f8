#include "cli/Options.h"

#include <charconv>

#include "cli/ExitCode.h"

namespace {

constexpr int kMaxWaitSeconds = 24 * 60 * 60;

bool ParseSeconds(const std::string& text, int& seconds)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, seconds);
    return ec == std::errc() && ptr == end && seconds >= 0 && seconds <= kMaxWaitSeconds;
}

}  // namespace

std::optional<Options> ParseOptions(const std::vector<std::string>& args, std::string& error)
{
    Options options;
    if (args.empty()) {
        error = "a command is needed: list, update or log (see --help)";
        return std::nullopt;
    }
    const std::string& command = args[0];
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
        error = "unknown command " + command + " (see --help)";
        return std::nullopt;
    }

    for (std::size_t i = 1; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const bool forList = options.command == Command::List;
        const bool forUpdate = options.command == Command::Update;
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) {
                error = arg + " needs a value";
                return false;
            }
            out = args[++i];
            return true;
        };
        if (arg == "--help" || arg == "-h") {
            options.command = Command::Help;
            return options;
        }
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
        } else if (arg == "--wait" && forUpdate) {
            std::string seconds;
            if (!value(seconds))
                return std::nullopt;
            if (!ParseSeconds(seconds, options.waitSeconds)) {
                error = "--wait takes whole seconds from 0 to 86400, not \"" + seconds + "\"";
                return std::nullopt;
            }
        } else {
            error = "unknown option " + arg + " for " + command + " (see --help)";
            return std::nullopt;
        }
    }
    return options;
}

std::string HelpText()
{
    std::string text =
        "Usage: fennik5-cli COMMAND [OPTIONS]\n"
        "\n"
        "Updates the operating system of a Korvel Fennik 5 over USB from a terminal or a\n"
        "script, with the same update as the window of fennik5-update.\n"
        "\n"
        "Commands:\n"
        "  list [--json]\n"
        "      Every instrument found, one line each: device path, product, serial\n"
        "      number, the mode it runs (operating system or update mode) and the\n"
        "      versions of its Boot, Update, OS and TP components.\n"
        "  update [--device PATH] [--container FILE] [--wait SECONDS] [--json] [--quiet]\n"
        "      Writes the carried operating system into the instrument, restarts it and\n"
        "      checks the version it then reports.\n"
        "  log\n"
        "      Prints the record of updates (older file first).\n"
        "\n"
        "Options:\n"
        "  --device PATH       the instrument at PATH (as list shows it); without it,\n"
        "                      the only instrument found\n"
        "  --container FILE    write this OS container instead of the carried one; it\n"
        "                      is checked first and refused before anything is sent\n"
        "  --wait SECONDS      wait that long for an instrument to appear (default 0:\n"
        "                      it must be there)\n"
        "  --json              one JSON object per line: per instrument (list), per\n"
        "                      event (update)\n"
        "  --quiet             only the outcome (update)\n"
        "  --help              this text\n"
        "  --version           the program's version and the carried OS's version\n"
        "\n"
        "During an update, a first Ctrl-C (or SIGTERM) only warns: stopping leaves the\n"
        "instrument in its update mode, from which another update recovers it. A second\n"
        "one within 5 seconds stops.\n"
        "\n"
        "Exit status:\n";
    for (const ExitCodeEntry& entry : ExitCodes()) {
        std::string code = std::to_string(static_cast<int>(entry.code));
        code.resize(5, ' ');
        text += "  " + code + entry.meaning + "\n";
    }
    text +=
        "\n"
        "Files:\n"
        "  $XDG_STATE_HOME/fennik5/updates.log (else ~/.local/state/fennik5/updates.log;\n"
        "  on Windows %LOCALAPPDATA%\\Korvel\\Fennik 5\\updates.log): the record of\n"
        "  updates, one line per event, kept by this program and the window alike.\n"
        "\n"
        "Environment:\n"
        "  KORVEL_VUSB_DIR       the virtual USB bus folder (fennik5-sim)\n"
        "  FENNIK_USB_BACKEND    libusb or virtual: one backend only\n";
    return text;
}
