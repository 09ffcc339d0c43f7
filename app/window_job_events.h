// The drop window's side of the job's events: the results list, the counters and the buttons
// of the window given as the context. The window's own record calls these, and so do tests
// that look at the window the job leaves.
#pragma once

#include "batch/job_events.h"
#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Each takes the drop window (a DialogWindow*) as its context.
void DialogJobStarting(void* dialog, const std::vector<std::string>& inputs);
void DialogJobBusy(void* dialog);
void DialogJobCounter(void* dialog, JobCounter which, unsigned value);
void DialogJobSourceCollected(void* dialog, int row, std::string_view shown,
                              const std::string& path, uint64_t wavBytes);
void DialogJobSourceStarted(void* dialog, int row);
void DialogJobSourceFormat(void* dialog, int row, int32_t channels, int32_t bitsPerSample,
                           int32_t samplesPerSecond);
void DialogJobSourceOutcome(void* dialog, int row, int64_t oggResult, const SourceFailure& failure);
DialogAnswer DialogJobAskOverwrite(void* dialog, const std::string& oggPath);
void DialogJobListEnded(void* dialog, bool completed);
void DialogJobEnding(void* dialog);
void DialogJobIdle(void* dialog);

// What the Dropped field shows of several paths, which no one path stands for.
std::string DroppedText(const std::vector<std::string>& inputs);
