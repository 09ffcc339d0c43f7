// What a batch job tells its front end. A front end hands its record to BeginBatchJob; the job
// calls nothing else of it, and hands each call the record's context, the front end's own
// state. The calls come from the job's worker and from the encoding workers: any of them may
// run on any of those threads, never two at once for one source.
#pragma once

#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct SourceFailure;

enum class JobCounter { Find, Ok, Skip, Error };

struct JobEvents {
    void* context = nullptr;  // given back to every call
    // On the starting thread, before any other: the inputs as given, one for a drop.
    void (*starting)(void* context, const std::vector<std::string>& inputs);
    // Also on the starting thread, once the job counts as busy.
    void (*busy)(void* context);
    // A counter shows value. At the start every counter shows 0, Find first; then Find follows
    // each collected source, and the outcome's counter each outcome.
    void (*counter)(void* context, JobCounter which, unsigned value);
    // Row row holds a source now: shown is its name as the list shows it, path the source's
    // path as the job reads it.
    void (*sourceCollected)(void* context, int row, std::string_view shown, const std::string& path,
                            uint64_t wavBytes);
    void (*sourceStarted)(void* context, int row);
    // The source could be read: its format.
    void (*sourceFormat)(void* context, int row, int32_t channels, int32_t bitsPerSample,
                         int32_t samplesPerSecond);
    // The source is finished: oggResult is the size of the Ogg written, OggResultError (with
    // the reason in failure) or OggResultSkip.
    void (*sourceOutcome)(void* context, int row, int64_t oggResult, const SourceFailure& failure);
    // Whether the .ogg that exists at oggPath may be written over; Cancel, or None for a
    // question that could not be asked, overwrites nothing.
    DialogAnswer (*askOverwrite)(void* context, const std::string& oggPath);
    // No source will start or finish any more; completed when the job reached the end of its
    // list. Returns when the front end has told the user.
    void (*listEnded)(void* context, bool completed);
    // The job's record is released; the job is still busy.
    void (*ending)(void* context);
    // The job is no longer busy: its last call.
    void (*idle)(void* context);
};
