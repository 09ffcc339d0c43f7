// What a batch job tells its front end, and the one implementation that shows it in the drop
// window. A front end hands its record to BeginBatchJob; the job calls nothing else of it. The
// calls come from the job's worker and, with several jobs, from the encoding workers: any of
// them may run on any of those threads, never two at once for one source.
#pragma once

#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SourceFailure;

enum class JobCounter { Find, Ok, Skip, Error };

struct JobEvents {
    // On the starting thread, before any other: the inputs as given, one for a drop.
    void (*starting)(const std::vector<std::string>& inputs);
    // Also on the starting thread, once the job counts as busy.
    void (*busy)();
    // A counter shows value. At the start every counter shows 0, Find first; then Find follows
    // each collected source, and the outcome's counter each outcome.
    void (*counter)(JobCounter which, unsigned value);
    // Row row holds a source now: shown is its name as the list shows it.
    void (*sourceCollected)(int row, std::string_view shown, uint64_t wavBytes);
    void (*sourceStarted)(int row);
    // The source could be read: its format.
    void (*sourceFormat)(int row, int32_t channels, int32_t bitsPerSample,
                         int32_t samplesPerSecond);
    // The source is finished: oggResult is the size of the Ogg written, OggResultError (with
    // the reason in failure) or OggResultSkip.
    void (*sourceOutcome)(int row, int64_t oggResult, const SourceFailure& failure);
    // Whether the .ogg that exists at oggPath may be written over; Cancel, or None for a
    // question that could not be asked, overwrites nothing.
    DialogAnswer (*askOverwrite)(const std::string& oggPath);
    // No source will start or finish any more; completed when the job reached the end of its
    // list. Returns when the front end has told the user.
    void (*listEnded)(bool completed);
    // The job's record is released; the job is still busy.
    void (*ending)();
    // The job is no longer busy: its last call.
    void (*idle)();
};

// The drop window's results list, counters and buttons, on batchJob.dialog: the window's own
// record calls these, and so do tests that look at the window the job leaves.
void DialogJobStarting(const std::vector<std::string>& inputs);
void DialogJobBusy();
void DialogJobCounter(JobCounter which, unsigned value);
void DialogJobSourceCollected(int row, std::string_view shown, uint64_t wavBytes);
void DialogJobSourceStarted(int row);
void DialogJobSourceFormat(int row, int32_t channels, int32_t bitsPerSample,
                           int32_t samplesPerSecond);
void DialogJobSourceOutcome(int row, int64_t oggResult, const SourceFailure& failure);
DialogAnswer DialogJobAskOverwrite(const std::string& oggPath);
void DialogJobListEnded(bool completed);
void DialogJobEnding();
void DialogJobIdle();

// The record of the functions above.
const JobEvents& DialogJobEvents();

// What the Dropped field shows of several paths, which no one path stands for.
std::string DroppedText(const std::vector<std::string>& inputs);
