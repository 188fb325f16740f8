// fennik5-sim: the virtual Fennik 5 in a terminal, for people to try the
// updater without an instrument. See Options.cpp for what it can be told.

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <exception>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "orbo/usb/driver/VirtualBusFolder.h"
#include "sim/instrument/VirtualInstrument.h"
#include "sim/program/Options.h"
#include "sim/program/Terminal.h"

namespace {

using namespace SimProgram;
namespace Bus = Orbo::USB::Driver::VirtualBus;

// 200 ms, the longest wait between two redraws of the displays. It goes into tv_nsec, which must
// stay below one second.
constexpr long kRedrawNs = 200'000'000;

// Words for the error number PrepareBusFolder returns. Three codes get a text about the folder
// itself; the rest fall back to the system's wording.
std::string Refusal(int error)
{
    switch (error) {
    case ELOOP: return "it is a symbolic link";
    case EPERM: return "it is not yours, or group or others may use it (it must be mode 0700)";
    case ENOTDIR: return "it is not a folder";
    default: return std::strerror(error);
    }
}

// Replaces an existing file. The stream is closed before its state is read, so a failure to write
// out the last buffered bytes also gives false, as does a failed open.
bool WriteFlash(const std::string& path, const std::vector<std::uint8_t>& flash)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(flash.data()), static_cast<std::streamsize>(flash.size()));
    out.close();
    return static_cast<bool>(out);
}

int Run(const Options& options)
{
    const std::string bus = Bus::NormalizeBusFolder(options.bus.value_or(Bus::DefaultBusFolder()));
    if (const int error = Bus::PrepareBusFolder(bus)) {
        std::fprintf(stderr, "fennik5-sim: the bus folder %s is refused: %s\n", bus.c_str(), Refusal(error).c_str());
        return 1;
    }

    // Signals are taken by the main loop alone; the instrument's threads
    // inherit the mask.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    // Blocking also suspends the default action, which would end the process at once. A signal
    // that comes during setup stays pending until sigtimedwait takes it, so the instruments are
    // still unplugged and the flash is still written.
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    // Several instruments: every line says whose it is.
    const std::vector<Sim::InstrumentSettings> each = EachInstrument(options);
    const bool several = each.size() > 1;
    // Empty with a single instrument, so its lines carry no prefix; otherwise for example
    // "F5-000124: ".
    auto whose = [&](std::size_t i, const char* separator) {
        return several ? each[i].serial + separator : std::string();
    };

    // Declared before the instruments and so destroyed after them, because their log handlers
    // write to it.
    CTerminal terminal(stdout, each.size());
    // All are made before any plugs in: a log line of one shows its display
    // from its device's thread while the others are still being set up.
    std::vector<std::unique_ptr<Sim::CVirtualInstrument>> instruments;
    for (const Sim::InstrumentSettings& settings : each)
        instruments.push_back(std::make_unique<Sim::CVirtualInstrument>(bus, settings));
    auto showDisplay = [&](std::size_t i) {
        const Sim::CVirtualInstrument& instrument = *instruments[i];
        terminal.Show(i, whose(i, " ") +
                             DisplayLine(instrument.IsPlugged(), instrument.CurrentMode(), instrument.Display()));
    };
    // The index is captured by value: the loop variable is gone by the time a handler runs. Quiet
    // drops the log line but still refreshes the display.
    for (std::size_t i = 0; i < instruments.size(); ++i)
        instruments[i]->SetLogHandler([&, i](const std::string& line) {
            if (!options.quiet)
                terminal.Line(whose(i, ": ") + line);
            showDisplay(i);
        });
    for (std::size_t i = 0; i < instruments.size(); ++i) {
        if (const int error = instruments[i]->Plug()) {
            std::fprintf(stderr, "fennik5-sim: %scannot plug in on %s: %s\n", whose(i, ": ").c_str(), bus.c_str(),
                         std::strerror(error));
            return 1;
        }
    }
    // Quiet means the display line alone: whoever runs it quietly (scripts,
    // a second window) knows how it ends.
    if (!options.quiet && !several)
        terminal.Line("Fennik 5 plugged in as " + instruments[0]->Path() + "; Ctrl-C unplugs it and ends.");
    if (!options.quiet && several) {
        for (std::size_t i = 0; i < instruments.size(); ++i)
            terminal.Line(whose(i, ": ") + "Fennik 5 plugged in as " + instruments[i]->Path());
        terminal.Line("Ctrl-C unplugs them and ends.");
    }

    const timespec redraw{0, kRedrawNs};
    for (;;) {
        // Returns -1 when the 200 ms pass without a signal. The loop then redraws, which also
        // shows changes that came without a log line.
        const int signal = sigtimedwait(&stop, nullptr, &redraw);
        if (signal == SIGINT || signal == SIGTERM)
            break;
        for (std::size_t i = 0; i < instruments.size(); ++i)
            showDisplay(i);
    }
    for (const auto& instrument : instruments)
        instrument->Unplug();
    terminal.Finish();
    // The flash is read only after every instrument is unplugged. The first file that cannot be
    // written ends the program with status 1, and those after it are not tried.
    if (options.flashOut) {
        for (std::size_t i = 0; i < instruments.size(); ++i) {
            const std::string file = FlashOutFile(options, each[i]);
            if (!WriteFlash(file, instruments[i]->Flash())) {
                std::fprintf(stderr, "fennik5-sim: cannot write the flash to %s: %s\n", file.c_str(),
                             std::strerror(errno));
                return 1;
            }
            if (!options.quiet)
                terminal.Line(whose(i, ": ") + "Flash written to " + file);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    try {
        // The range starts past argv[0], so the program's own name is not parsed as an option.
        options = ParseOptions({argv + 1, argv + argc});
    } catch (const CUsageError& e) {
        std::fprintf(stderr, "fennik5-sim: %s\nfennik5-sim --help lists the options.\n", e.what());
        return 2;
    }
    // Looked at only after the whole command line has parsed, so --help beside a wrong option
    // still ends with status 2.
    if (options.help) {
        std::fputs(UsageText().c_str(), stdout);
        return 0;
    }
    try {
        return Run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "fennik5-sim: %s\n", e.what());
        return 1;
    }
}
