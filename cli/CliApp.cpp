#include "cli/CliApp.h"

#include <cstdio>
#include <string>
#include <vector>

#include "cli/ConsoleProgress.h"
#include "cli/Container.h"
#include "cli/ListCommand.h"
#include "cli/LogCommand.h"
#include "cli/Options.h"
#include "cli/UpdateCommand.h"
#include "update/Product.h"
#include "update/UpdateEngine.h"

namespace {

int PrintVersion()
{
    std::printf("fennik5-cli %s\n", FENNIK_VERSION);
    CContainer container;
    CConsoleProgress silent(CConsoleProgress::Style::Quiet, stdout, stderr);
    CUpdateEngine check(&silent, nullptr);
    if (container.LoadCarried() && check.ValidateResource(container.Data(), container.Size())) {
        const int version = check.GetExpectedVersion();
        std::printf("carried %s operating system: %d.%02d build %d\n", kProductName, version / 100,
                    version % 100, check.GetExpectedBuild());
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
    SetVendorName("Korvel");
    return true;
}

int CCliApp::OnRun()
{
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i)
        args.push_back(argv[i].utf8_string());
    std::string error;
    const std::optional<Options> options = ParseOptions(args, error);
    if (!options) {
        std::fprintf(stderr, "fennik5-cli: %s\n", error.c_str());
        return static_cast<int>(ExitCode::Usage);
    }
    switch (options->command) {
    case Command::Help:
        std::fputs(HelpText().c_str(), stdout);
        return static_cast<int>(ExitCode::Ok);
    case Command::Version:
        return PrintVersion();
    case Command::Log:
        return static_cast<int>(PrintRecord());
    case Command::List:
        return static_cast<int>(CListCommand(options->json).Run());
    case Command::Update:
        return static_cast<int>(CUpdateCommand(*options).Run());
    }
    return static_cast<int>(ExitCode::Usage);
}
