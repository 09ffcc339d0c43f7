// velmorandquist-cli: the batch job of the drop window for scripts, servers and machines
// without a display. It runs the very same RunBatchJob on the headless dialog backend (or, on
// several cores, RunParallelBatchJob, which takes the job's own steps), so the cell texts,
// counters and questions are the window's own. This file only reads the command line and hands
// it to the mode it names.

#include "app/cli/cli_compare.h"
#include "app/cli/cli_convert.h"
#include "app/cli/cli_options.h"
#include "app/cli/cli_player.h"
#include "app/cli/cli_version.h"

#include <clocale>

namespace {

int PlaySource(const CliOptions& options) {
    return RunPlayer(options.playOgg ? PreviewOgg : PreviewWav, options.inputs[0]);
}

struct ModeRun {
    CliMode mode;
    int (*run)(const CliOptions& options);
};

constexpr ModeRun modeRuns[] = {
    {CliMode::Convert, RunConversion},
    {CliMode::Play, PlaySource},
    {CliMode::Compare, RunListening},
    {CliMode::Abx, RunListening},
    {CliMode::Version, PrintVersion},
};

}  // namespace

int main(int argc, char** argv) {
    // Only the character classes: the numbers keep their "." whatever the user's locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    CliOptions options;
    const int status = ParseCliOptions(argc, argv, options);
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
