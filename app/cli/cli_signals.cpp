/*
 * A stop signal either winds the conversion down first and quits only at the next one, or quits at
 * once, depending on which function below was called.
 */
#include "app/cli/cli_signals.h"

#include "app/cli/cli_options.h"
#include "batch/batch_job.h"
#include "batch/job_runner.h"
#include "platform/terminal.h"

namespace {

void StopConversion(int stops) {
    if (stops == 1) {
        batchJob.cancelRequested.store(true, std::memory_order_relaxed);
        StopEncodings();
        return;
    }
    QuitAtOnce(ExitStopped);
}

void Quit(int) { QuitAtOnce(ExitStopped); }

}  // namespace

void StopConversionOnSignals() { HandleStopSignals(StopConversion); }

void QuitOnStopSignals() { HandleStopSignals(Quit); }
