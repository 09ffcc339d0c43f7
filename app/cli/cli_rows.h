// What velmorandquist-cli prints of a conversion: the rows as the results list holds them, in
// source order once finished, the reason of each failed source, and the counters at the end.
#pragma once

#include "batch/batch_job.h"
#include "platform/dialog.h"
#include "platform/headless/headless_dialog.h"

// How far the printing is. On the dialog's thread only: the observers run there.
struct TerminalRows {
    bool quiet = false;  // no rows and no counters; the reasons still go to stderr
    int rowInProgress = -1;  // with one job: the row being converted
    bool anyRowStarted = false;
    bool headerPrinted = false;
    int pathColumnWidth = 0;
    int nextRowToPrint = 0;  // with several jobs: every row before it is printed
};

extern TerminalRows terminalRows;

// The observers of the headless drop window for one job (RunBatchJob) and for several
// (RunParallelBatchJob): each prints a row once it is finished.
void WatchJob(DialogWindow* dialog, const HeadlessChange& change);
void WatchParallelJob(DialogWindow* dialog, const HeadlessChange& change);

// For batchJob.noteSourceFailure: keeps the reason until its row is printed. Any thread.
void NoteSourceFailure(int row, const SourceFailure& failure);

// The four counters and, when the job reached the end of its list, "Completed."; returns
// whether it did.
bool PrintCountersAndNotice(const HeadlessDialogState& state);

// The text of a control of the ended window; empty for none.
std::string ControlTextOf(const HeadlessDialogState& state, int id);
