// kestrova: lists and recovers erased files of a FAT, exFAT or NTFS volume image or
// block device on Linux, through the same plug-in entry points the file
// manager uses.
#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

#include "tools/kestrova/command_line.h"
#include "tools/kestrova/commands.h"
#include "tools/kestrova/plugin_host.h"
#include "tools/kestrova/progress.h"

namespace cli {
namespace {

int Run(const Options& options) {
    ProgressBar bar(!options.noProgress && ::isatty(STDERR_FILENO) == 1);
    SetErrorBar(&bar);
    PluginHost host(bar);
    std::string error;
    int status = kExitFailure;
    if (!host.Open(options, error)) {
        ReportError(error);
    } else if (options.verb == Verb::List) {
        status = RunList(options, host);
    } else if (options.verb == Verb::Get) {
        status = RunGet(options, host);
    } else {
        status = RunInfo(options, host);
    }
    bar.Finish();
    SetErrorBar(nullptr);
    return status;
}

}  // namespace
}  // namespace cli

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    cli::ParseResult parsed = cli::ParseCommandLine(args);
    if (!parsed.ok) {
        cli::ReportError(parsed.error);
        return cli::kExitUsage;
    }
    switch (parsed.options.verb) {
        case cli::Verb::Help:
            std::fputs(cli::HelpText().c_str(), stdout);
            return cli::kExitOk;
        case cli::Verb::Version:
            std::fputs(cli::VersionText().c_str(), stdout);
            return cli::kExitOk;
        default:
            break;
    }
    cli::InstallStopHandler();
    return cli::Run(parsed.options);
}
