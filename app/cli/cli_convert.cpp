#include "app/cli/cli_convert.h"

#include "app/cli/cli_progress.h"
#include "app/cli/cli_question.h"
#include "app/cli/cli_rows.h"
#include "app/cli/cli_signals.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/job_runner.h"
#include "platform/dialog.h"
#include "platform/cpu_count.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "platform/module_info.h"
#include "platform/worker_thread.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "settings/data_folder.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

constexpr int progressTimerId = 1;
constexpr int progressPeriodMs = 100;

std::vector<std::string> inputs;
int jobCount = 1;
bool stderrIsTerminal = false;

void RunJobThenEnd() {
    RunBatchJob(jobCount);
    EndModalDialog(batchJob.dialog, ExitOk);
}

// The headless window hosts the progress timer and the question; the job reports through
// TerminalJobEvents.
bool DropProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Timer) {
        DrawProgress(jobCount > 1);
        return true;
    }
    if (event.message != DialogMessage::Init) {
        return false;
    }
    batchJob.dialog = dialog;
    SetHeadlessDialogAnswerer(dialog, AnswerMessageBox);
    if (stderrIsTerminal && !terminalRows.quiet) {
        SetDialogTimer(dialog, progressTimerId, progressPeriodMs);
    }
    // The stop requests were cleared before the stop handler came: one may have come since.
    BeginBatchJob(TerminalJobEvents(), inputs);

    // Ctrl-C is for this thread, which can break off a question; the worker never sees it.
    sigset_t stops = StopSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    bool started = StartWorkerThread(RunJobThenEnd);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        std::fputs("velmorandquist-cli: can not begin thread.\n", stderr);
        EndBatchJob(false);
        EndModalDialog(dialog, ExitFailed);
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
                         entry.isFolder ? "folder " : "", path.c_str(), std::strerror(entry.error));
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

    stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    stdinIsTerminal = isatty(STDIN_FILENO) == 1;
    ClearStopRequests();
    StopConversionOnSignals();

    SetHeadlessRealTimeTimers(stderrIsTerminal);
    // No window to paint: the worker makes its window calls itself rather than wait three
    // times a source for this thread to wake up; the questions still come here.
    SetHeadlessCallsOnCaller(true);
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    if (dropTemplate == nullptr) {
        std::fputs("velmorandquist-cli: no drop window template\n", stderr);
        return ExitFailed;
    }
    int result = RunModalDialog(HeadlessDialogBackend(), *dropTemplate, nullptr, DropProc, 0);
    {
        std::lock_guard<std::mutex> guard(terminalRows.lock);
        ClearProgressLine();
    }
    if (result != ExitOk) {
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
