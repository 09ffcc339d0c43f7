// What velmorandquist-cli prints of a conversion: the rows as the job reports them, in source
// order once finished, the reason of each failed source, and the counters at the end.
#pragma once

#include "batch/batch_job.h"
#include "batch/job_events.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

// One source as the job reported it.
struct TerminalRow {
    std::string shown;  // its name as the list shows it
    uint64_t wavBytes = 0;
    bool hasFormat = false;
    int32_t channels = 0;
    int32_t bitsPerSample = 0;
    int32_t samplesPerSecond = 0;
    bool finished = false;
    int64_t oggResult = 0;
    SourceFailure failure;
};

// How far the job and the printing are. Under lock, which also keeps the rows and the progress
// line from mixing on the terminal: the job's workers report, the progress timer draws.
struct TerminalRows {
    std::mutex lock;
    bool quiet = false;  // no rows and no counters; the reasons still go to stderr
    std::vector<TerminalRow> rows;
    unsigned counters[4] = {0, 0, 0, 0};  // by JobCounter
    int rowInProgress = -1;  // the row taken up last, until it is printed
    bool anyRowStarted = false;
    bool headerPrinted = false;
    int pathColumnWidth = 0;
    int nextRowToPrint = 0;  // every row before it is printed
    bool completed = false;  // the job reached the end of its list
    // The headless window that asks the question, written before the job starts.
    DialogWindow* questionWindow = nullptr;
};

extern TerminalRows terminalRows;

// The terminal front end's record for BeginBatchJob: it prints each row once it and the rows
// before it are finished, and asks the Overwrite? question through the headless window, whose
// thread is the one that takes Ctrl-C.
const JobEvents& TerminalJobEvents();

// The four counters and, when the job reached the end of its list, "Completed."; returns
// whether it did. After the job.
bool PrintCountersAndNotice();
