#include "cli/CliApp.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/BenchCommand.h"
#include "cli/ConsoleOutput.h"
#include "cli/ListCommand.h"
#include "cli/LogCommand.h"
#include "cli/Options.h"
#include "cli/StopSignal.h"
#include "cli/UpdateCommand.h"
#include "orbo/platform/Translations.h"
#include "update/Container.h"
#include "update/ContainerCheck.h"
#include "update/Product.h"
#include "update/RecordWriter.h"

namespace {

// How long the record's queued lines may take at the end (each file's wait
// for its lock is bounded shorter).
constexpr std::chrono::seconds kRecordSettle{5};

int PrintVersion()
{
    std::printf("fennik5-cli %s\n", FENNIK_VERSION);
    CContainer container;
    const ContainerCheck check = container.LoadCarried()
                                     ? CheckContainer(container.Data(), container.Size())
                                     : ContainerCheck{};
    if (check.Ok()) {
        std::printf("carried %s operating system: %d.%02d build %d\n", kProductName,
                    check.version / 100, check.version % 100, check.build);
        return static_cast<int>(ExitCode::Ok);
    }
    std::printf("carried %s operating system: none\n", kProductName);
    return static_cast<int>(ExitCode::ContainerRefused);
}

}  // namespace

bool CCliApp::OnInit()
{
    // The base class would parse the arguments its own way.
    SetAppName("fennik5-cli");
    UseUtf8Console();
    SetVendorName("Korvel");
    Orbo::Platform::SetUpTranslations();
    return true;
}

int CCliApp::OnRun()
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i].utf8_string());
    CShownText error;
    const std::optional<Options> options = ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "fennik5-cli: %s\n", error.Translated().utf8_string().c_str());
        return static_cast<int>(ExitCode::Usage);
    }
    switch (options->command) {
    case Command::Help:
        std::fputs(HelpText().c_str(), stdout);
        return static_cast<int>(ExitCode::Ok);
    case Command::Version:
        return PrintVersion();
    case Command::Log:
        return static_cast<int>(PrintRecord(options->serial));
    case Command::List: {
        const ExitCode code = CListCommand(options->json).Run();
        CStopSignal::EndedBy();
        return static_cast<int>(code);
    }
    case Command::Update: {
        const ExitCode code = options->Bench() ? CBenchCommand(*options).Run()
                                               : CUpdateCommand(*options).Run();
        // A request to terminate ends the process by its signal here, past
        // the exit handlers: the record's lines go in first.
        CRecordWriter::SettleProcess(kRecordSettle);
        CStopSignal::EndedBy();
        return static_cast<int>(code);
    }
    }
    return static_cast<int>(ExitCode::Usage);
}
