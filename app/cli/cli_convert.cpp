#include "app/cli/cli_convert.h"

#include "app/cli/cli_progress.h"
#include "app/cli/cli_question.h"
#include "app/cli/cli_rows.h"
#include "app/cli/cli_signals.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "batch/job_runner.h"
#include "batch/ogg_encoder.h"
#include "platform/cpu_count.h"
#include "platform/failure_reason.h"
#include "platform/file_system.h"
#include "platform/module_info.h"
#include "platform/terminal.h"
#include "platform/worker_thread.h"
#include "settings/config_file.h"
#include "settings/data_folder.h"

#include <cstdio>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int progressPeriodMs = 100;

std::vector<std::string> inputs;
int jobCount = 1;
// Under a lock, so that what the job left is in view of this thread once it reads true.
std::mutex endLock;
bool jobEnded = false;

bool JobEnded() {
    std::lock_guard<std::mutex> guard(endLock);
    return jobEnded;
}

void RunJobThenWake() {
    RunBatchJob(jobCount);
    {
        std::lock_guard<std::mutex> guard(endLock);
        jobEnded = true;
    }
    WakeTerminalWait();
}

// The job on a worker; this thread draws the progress and asks the questions until it ends.
// False when the worker could not begin.
bool RunJob(bool showProgress) {
    // The stop requests were cleared before the stop handler came: one may have come since.
    BeginBatchJob(TerminalJobEvents(), inputs);
    // Ctrl-C is for this thread, which can break off a question; the workers never see it.
    HoldStopSignals();
    const bool started = StartWorkerThread(RunJobThenWake);
    ReleaseStopSignals();
    if (!started) {
        std::fputs("velmorandquist-cli: can not begin thread.\n", stderr);
        EndBatchJob(false);
        return false;
    }
    while (!JobEnded()) {
        // Woken at once by a question, the end or a stop; the period only paces the drawing.
        WaitForTerminal(progressPeriodMs, false);
        ServeOverwriteQuestion();
        if (showProgress && !JobEnded()) {
            DrawProgress(jobCount > 1);
        }
    }
    return true;
}

// What the walk passed over, each with the system's reason; false when it passed over nothing.
bool NameUnreadEntries() {
    for (const UnreadEntry& entry : batchJob.byWorker.unreadEntries) {
        const std::string path = EscapedForTerminal(entry.path);
        if (entry.error == 0) {
            // Only an input named as such gets here without a reason: it was looked at.
            std::fprintf(stderr, "velmorandquist-cli: %s: empty or no regular file, passed over\n",
                         path.c_str());
        } else {
            std::fprintf(stderr, "velmorandquist-cli: cannot read %s%s: %s\n",
                         entry.isFolder ? "folder " : "", path.c_str(),
                         FailureReasonText(entry.error).c_str());
        }
    }
    return !batchJob.byWorker.unreadEntries.empty();
}

}  // namespace

int RunConversion(const CliOptions& options) {
    terminalRows.quiet = options.quiet;
    if (options.inputs.empty()) {
        // Only a list can be empty; nothing in it is nothing to convert.
        if (!options.quiet) {
            std::puts("Find 0  Ok 0  Skip 0  Error 0\nCompleted.");
        }
        return options.inputListUnread ? ExitFailed : ExitOk;
    }
    jobCount = options.jobs > 0 ? options.jobs : AvailableCpuCount();
    // One input is a drop onto the window, rows and all; several make one list whose rows name
    // their input.
    for (const std::string& input : options.inputs) {
        inputs.push_back(WithoutTrailingSeparators(input));
    }

    // The window's own settings, wherever it keeps them.
    dataFolder = ChooseDataFolder(GetExecutableFolder());
    LoadConfigMain(currentConfig);
    if (options.haveQuality) {
        currentConfig.quality = options.quality;
    }
    if (options.havePolicy) {
        currentConfig.existingOggPolicy = options.policy;
    }

    const bool showProgress = IsTerminal(StandardStream::Error) && !options.quiet;
    stdinIsTerminal = IsTerminal(StandardStream::Input);
    ClearStopRequests();
    StopConversionOnSignals();

    const bool ran = RunJob(showProgress);
    {
        std::lock_guard<std::mutex> guard(terminalRows.lock);
        ClearProgressLine();
    }
    if (!ran) {
        return ExitFailed;
    }
    const bool passedOver = NameUnreadEntries() || options.inputListUnread;

    const bool completed = PrintCountersAndNotice();
    if (batchJob.cancelRequested.load(std::memory_order_relaxed)) {
        return ExitStopped;
    }
    if (!completed) {
        // The only other way a job ends: the one file given could not be collected.
        std::fprintf(stderr, "velmorandquist-cli: %s: empty or unreadable, nothing converted\n",
                     EscapedForTerminal(inputs.front()).c_str());
        return ExitFailed;
    }
    // A tree converted only in part must not pass for a whole one.
    const unsigned errors = terminalRows.counters[static_cast<int>(JobCounter::Error)];
    return errors == 0 && !passedOver ? ExitOk : ExitFailed;
}
