/*
 * Turns the events of a batch job into changes of the drop window: its buttons, counters, results
 * list and message boxes. Each handler gets the window's record as an untyped context and casts it
 * back. The row number ties the events of one source together, and it indexes both the list and
 * rowPaths, which is guarded by a mutex. Starting locks the window down for the job; Ending and
 * Idle together undo that.
 */
#include "app/window_job_events.h"

#include "batch/batch_job.h"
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
    // Error shares this return with any value outside the enum.
    return ControlErrorCount;
}

// The context must really point to a DropWindow; the cast checks nothing.
DropWindow& WindowOf(void* context) { return *static_cast<DropWindow*>(context); }

DialogWindow* DropWindowOf(void* context) { return WindowOf(context).dialog; }

}  // namespace

std::string DroppedText(const std::vector<std::string>& inputs) {
    if (inputs.size() <= 1) {
        return inputs.empty() ? std::string() : inputs.front();
    }
    // Three inputs starting with "a.wav" give "a.wav and 2 more".
    return inputs.front() + " and " + std::to_string(inputs.size() - 1) + " more";
}

void DialogJobStarting(void* context, const std::vector<std::string>& inputs) {
    DialogWindow* dialog = DropWindowOf(context);
    AcceptDroppedFiles(dialog, false);
    EnableControl(dialog, ControlConfig, false);
    {
        // The lock covers only the clearing and is released before the dialog calls below.
        std::lock_guard<std::mutex> lock(WindowOf(context).rowPathsMutex);
        WindowOf(context).rowPaths.clear();
    }
    DeleteAllListRows(dialog, ControlResultsList);
    SetControlText(dialog, ControlDropped, DroppedText(inputs));
    SetControlText(dialog, ControlCloseStop, "Stop");
}

void DialogJobBusy(void*) {}

void DialogJobCounter(void* context, JobCounter which, unsigned value) {
    SetControlNumber(DropWindowOf(context), CounterControl(which), value);
}

void DialogJobSourceCollected(void* context, int row, std::string_view shown,
                              const std::string& path, uint64_t wavBytes) {
    DropWindow& window = WindowOf(context);
    {
        std::lock_guard<std::mutex> lock(window.rowPathsMutex);
        // Grows the vector just enough to hold this row: row 3 with two paths stored makes four
        // entries, and entry 2 stays empty until its own source arrives.
        if (row >= 0 && static_cast<size_t>(row) >= window.rowPaths.size()) {
            window.rowPaths.resize(static_cast<size_t>(row) + 1);
        }
        if (row >= 0) {
            window.rowPaths[static_cast<size_t>(row)] = path;
        }
    }
    // The list row is appended at the end whatever row says, so sources must arrive in row order
    // for the list and rowPaths to agree.
    AddResultsRow(window.results, shown, wavBytes);
}

void DialogJobSourceStarted(void* context, int row) {
    MarkResultsRowBusy(WindowOf(context).results, row);
}

void DialogJobSourceFormat(void* context, int row, int32_t channels, int32_t bitsPerSample,
                           int32_t samplesPerSecond) {
    SetResultsRowFormat(WindowOf(context).results, row, channels, bitsPerSample, samplesPerSecond);
}

void DialogJobSourceOutcome(void* context, int row, int64_t oggResult, const SourceFailure&) {
    // The window shows only "error"; the reason is for the terminal.
    SetResultsRowOutcome(WindowOf(context).results, row, oggResult);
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

// Drops and the Close text come back here, but Config stays disabled until DialogJobIdle.
void DialogJobEnding(void* context) {
    AcceptDroppedFiles(DropWindowOf(context), true);
    SetControlText(DropWindowOf(context), ControlCloseStop, "Close");
}

void DialogJobIdle(void* context) { EnableControl(DropWindowOf(context), ControlConfig, true); }
