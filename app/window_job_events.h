// The drop window's side of the job's events: the results list, the counters and the buttons
// of the window whose record (a DropWindow*) is the context. The window's own events call
// these, and so do tests that look at the window the job leaves.
#pragma once

#include "app/drop_window.h"
#include "batch/job_events.h"
#include "platform/dialog.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

void DialogJobStarting(void* window, const std::vector<std::string>& inputs);
void DialogJobBusy(void* window);
void DialogJobCounter(void* window, JobCounter which, unsigned value);
void DialogJobSourceCollected(void* window, int row, std::string_view shown,
                              const std::string& path, uint64_t wavBytes);
void DialogJobSourceStarted(void* window, int row);
void DialogJobSourceFormat(void* window, int row, int32_t channels, int32_t bitsPerSample,
                           int32_t samplesPerSecond);
void DialogJobSourceOutcome(void* window, int row, int64_t oggResult, const SourceFailure& failure);
DialogAnswer DialogJobAskOverwrite(void* window, const std::string& oggPath);
void DialogJobListEnded(void* window, bool completed);
void DialogJobEnding(void* window);
void DialogJobIdle(void* window);

// What the Dropped field shows of several paths, which no one path stands for.
std::string DroppedText(const std::vector<std::string>& inputs);
