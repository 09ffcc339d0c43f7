// The batch job's one runner: it collects the sources and takes every source through the job's
// steps, up to `workers` sources read and encoded at once, each on a low-priority worker of its
// own, the caller's thread among them.
#pragma once

#include <cstddef>
#include <cstdint>

// The whole job, on the worker a front end started after BeginBatchJob; returns once every
// source it started is finished and the job has ended (EndBatchJob). Largest sources start
// first, unless the policy is Ask or workers is 1: then sources start in source order, each
// once the one before has had its question, so the questions come in source order and a
// Cancel starts nothing after it. A source starts only when what it will hold fits in the
// memory available (AvailableMemoryBytes), or when no other runs; two sources whose .ogg is
// one file, however their paths spell it (in a folder that ignores letter case, also however
// its letters are cased), run one after the other in source order. With one worker an
// encoding also stops on cancelRequested alone, and the list counts as ended once every
// source is finished, even when a stop came with the last.
void RunBatchJob(int workers);

// Every running encoding stops at its next piece of input. Safe in a signal handler; the
// caller sets cancelRequested too, which keeps further sources from starting.
void StopEncodings();

// Clears the last job's stop and Cancel (cancelRequested). A front end calls it before
// anything can ask the next job to stop (before its stop handler is installed, or its worker
// started), never after: a stop that came in between would be lost.
void ClearStopRequests();

struct JobProgress {
    bool converting = false;  // the sources are collected
    size_t found = 0;
    size_t finished = 0;
    uint64_t wavBytes = 0;      // of every source found
    uint64_t wavBytesDone = 0;  // of the finished ones, and what is encoded of those in hand
};

// Any thread's, at any time. A job's figures stay after it until the next one begins; from
// its collection's end on, wavBytesDone never goes down, whatever the number of workers.
JobProgress GetJobProgress();

// BeginBatchJob's, before the job counts as busy: the last job's figures are gone, so that a
// front end never takes them for the new job's.
void ForgetJobProgress();

// The share of the job's WAV bytes encoded, 0 to 100; 100 for a job of no bytes. What both
// front ends show as the job's progress.
int EncodedPercent(const JobProgress& progress);
