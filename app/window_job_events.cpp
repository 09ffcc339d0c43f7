#include "app/window_job_events.h"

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
            break;
    }
    return ControlErrorCount;
}

DialogWindow* DropWindowOf(void* context) { return static_cast<DialogWindow*>(context); }

}  // namespace

std::string DroppedText(const std::vector<std::string>& inputs) {
    if (inputs.size() <= 1) {
        return inputs.empty() ? std::string() : inputs.front();
    }
    return inputs.front() + " and " + std::to_string(inputs.size() - 1) + " more";
}

void DialogJobStarting(void* context, const std::vector<std::string>& inputs) {
    DialogWindow* dialog = DropWindowOf(context);
    AcceptDroppedFiles(dialog, false);
    EnableControl(dialog, ControlConfig, false);
    DeleteAllListRows(dialog, ControlResultsList);
    SetControlText(dialog, ControlDropped, DroppedText(inputs));
    SetControlText(dialog, ControlCloseStop, "Stop");
}

void DialogJobBusy(void*) {}

void DialogJobCounter(void* context, JobCounter which, unsigned value) {
    SetControlNumber(DropWindowOf(context), CounterControl(which), value);
}

void DialogJobSourceCollected(void*, int, std::string_view shown, const std::string&,
                              uint64_t wavBytes) {
    AddResultsRow(shown, wavBytes);
}

void DialogJobSourceStarted(void*, int row) { MarkResultsRowBusy(row); }

void DialogJobSourceFormat(void*, int row, int32_t channels, int32_t bitsPerSample,
                           int32_t samplesPerSecond) {
    SetResultsRowFormat(row, channels, bitsPerSample, samplesPerSecond);
}

void DialogJobSourceOutcome(void*, int row, int64_t oggResult, const SourceFailure&) {
    // The window shows only "error"; the reason is for the terminal.
    SetResultsRowOutcome(row, oggResult);
}

DialogAnswer DialogJobAskOverwrite(void* context, const std::string& oggPath) {
    return ShowMessageBox(DropWindowOf(context), oggPath, "Overwrite?", MessageButtons::YesNoCancel,
                          MessageIcon::Question);
}

void DialogJobListEnded(void* context, bool completed) {
    if (completed) {
        ShowMessageBox(DropWindowOf(context), "Completed.", "wav -> ogg", MessageButtons::Ok,
                       MessageIcon::Information);
    }
}

void DialogJobEnding(void* context) {
    AcceptDroppedFiles(DropWindowOf(context), true);
    SetControlText(DropWindowOf(context), ControlCloseStop, "Close");
}

void DialogJobIdle(void* context) { EnableControl(DropWindowOf(context), ControlConfig, true); }
