// velmorandquist-cli: the batch job of the drop window for scripts, servers and machines
// without a display. It runs the very same job as the window and takes what happened from the
// job's events, formatting its rows as the results list does, on a worker while this thread
// draws the progress and asks the questions. This file only reads the command line and hands
// it to the mode it names.

#include "app/cli/cli_compare.h"
#include "app/cli/cli_convert.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_player.h"
#include "app/cli/cli_version.h"
#include "platform/program_arguments.h"

namespace {

int PlaySource(const CliOptions& options) {
    return RunPlayer(options.playOgg ? PreviewOgg : PreviewWav, options.inputs[0]);
}

struct ModeRun {
    CliMode mode;
    int (*run)(const CliOptions& options);
};

constexpr ModeRun modeRuns[] = {
    {CliMode::Convert, RunConversion}, {CliMode::Play, PlaySource},
    {CliMode::Compare, RunListening},  {CliMode::Abx, RunListening},
    {CliMode::Version, PrintVersion},
};

}  // namespace

int main(int argc, char** argv) {
    CliOptions options;
    const int status = ParseCliOptions(ProgramArguments(argc, argv), options);
    if (status >= 0) {
        return status;
    }
    for (const ModeRun& mode : modeRuns) {
        if (mode.mode == options.mode) {
            return mode.run(options);
        }
    }
    return ExitUsage;
}
