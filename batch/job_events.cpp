/*
 * Shows a batch job in the drop window. The job reaches these functions through the record that
 * DialogJobEvents returns, and they find their window in batchJob.dialog, which must therefore be
 * set before a job starts. The start shuts off dropping and the Config button; they come back
 * separately, dropping at the ending call and Config at the idle one.
 */
#include "batch/job_events.h"

#include "batch/batch_job.h"
#include "batch/results_list.h"
#include "resources/resource_ids.h"

namespace {

int CounterControl(JobCounter which) {
    switch (which) {
        case JobCounter::Find:
            return ControlFindCount;
        case JobCounter::Ok:
            return ControlOkCount;
        case JobCounter::Skip:
            return ControlSkipCount;
        case JobCounter::Error:
            // Leaves the switch for the return below it, which also gives any value without a case
            // the error counter.
            break;
    }
    return ControlErrorCount;
}

}  // namespace

std::string DroppedText(const std::vector<std::string>& inputs) {
    if (inputs.size() <= 1) {
        return inputs.empty() ? std::string() : inputs.front();
    }
    // Three inputs starting with a.wav give "a.wav and 2 more".
    return inputs.front() + " and " + std::to_string(inputs.size() - 1) + " more";
}

void DialogJobStarting(const std::vector<std::string>& inputs) {
    DialogWindow* dialog = batchJob.dialog;
    AcceptDroppedFiles(dialog, false);
    EnableControl(dialog, ControlConfig, false);
    DeleteAllListRows(dialog, ControlResultsList);
    SetControlText(dialog, ControlDropped, DroppedText(inputs));
    SetControlText(dialog, ControlCloseStop, "Stop");
}

void DialogJobBusy() {}

void DialogJobCounter(JobCounter which, unsigned value) {
    SetControlNumber(batchJob.dialog, CounterControl(which), value);
}

// The row number goes unused, since AddResultsRow is not told it: later calls by row rely on
// sources arriving in row order, in a list emptied at the start.
void DialogJobSourceCollected(int, std::string_view shown, uint64_t wavBytes) {
    AddResultsRow(shown, wavBytes);
}

void DialogJobSourceStarted(int row) { MarkResultsRowBusy(row); }

void DialogJobSourceFormat(int row, int32_t channels, int32_t bitsPerSample,
                           int32_t samplesPerSecond) {
    SetResultsRowFormat(row, channels, bitsPerSample, samplesPerSecond);
}

void DialogJobSourceOutcome(int row, int64_t oggResult, const SourceFailure&) {
    // The window shows only "error"; the reason is for the terminal.
    SetResultsRowOutcome(row, oggResult);
}

DialogAnswer DialogJobAskOverwrite(const std::string& oggPath) {
    return ShowMessageBox(batchJob.dialog, oggPath, "Overwrite?", MessageButtons::YesNoCancel,
                          MessageIcon::Question);
}

void DialogJobListEnded(bool completed) {
    if (completed) {
        ShowMessageBox(batchJob.dialog, "Completed.", "wav -> ogg", MessageButtons::Ok,
                       MessageIcon::Information);
    }
}

void DialogJobEnding() {
    AcceptDroppedFiles(batchJob.dialog, true);
    SetControlText(batchJob.dialog, ControlCloseStop, "Close");
}

void DialogJobIdle() { EnableControl(batchJob.dialog, ControlConfig, true); }

const JobEvents& DialogJobEvents() {
    // Filled by position, so the order must be that of JobEvents' fields; swapping DialogJobEnding
    // and DialogJobIdle, alike in signature, would still compile.
    static const JobEvents events = {
        DialogJobStarting,        DialogJobBusy,          DialogJobCounter,
        DialogJobSourceCollected, DialogJobSourceStarted, DialogJobSourceFormat,
        DialogJobSourceOutcome,   DialogJobAskOverwrite,  DialogJobListEnded,
        DialogJobEnding,          DialogJobIdle,
    };
    return events;
}
