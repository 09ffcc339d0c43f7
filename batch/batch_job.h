// The batch conversion job: one dropped path, a WAV file or a folder tree, becomes Ogg Vorbis
// files beside the sources, with one results row per source and the four counters.
#pragma once

#include "batch/job_events.h"
#include "batch/ogg_encoder.h"
#include "batch/pcm_sound.h"
#include "batch/wav_reader.h"
#include "platform/dialog.h"
#include "settings/config_file.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

// An entry the folder walk could not read and therefore passed over: a folder it could not list
// (or not list to its end), or a .wav file it could not even look at.
struct UnreadEntry {
    std::string path;
    bool isFolder = false;
    int error = 0;  // the errno value the system gave
};

// Why a source failed: the reader's reason, or, when it was read, the encoder's.
struct SourceFailure {
    WavReadFailure read;
    OggEncodeFailure encode;
};

// What a job starts from: written by BeginBatchJob on the front end's thread before it starts
// the worker (which orders the writes before any read), then only read until the job ends.
struct BatchJobStart {
    // The job's inputs as given, one for a drop; several make one list whose rows name their
    // input.
    std::vector<std::string> inputs;
    // The settings as they were at the start: Config may change the window's own meanwhile.
    ConfigMain config;
    const JobEvents* events = nullptr;  // the front end's
};

// The worker's own while a job runs: it fills them while it collects, before it starts the
// encoding workers (which then only read them), and clears the sources at the end. No other
// thread may touch them until the job has ended (busy false). unreadEntries is kept after the
// job: the window passes over these in silence, the terminal front end names them then.
struct BatchJobWorkerOwned {
    std::vector<std::string> sourcePaths;  // empty between jobs
    std::vector<uint64_t> sourceBytes;     // the size of each, as the collection found it
    std::vector<UnreadEntry> unreadEntries;
};

// Shared by the front end, the job's worker and its encoding workers for the whole run: the
// atomics are any thread's, the two parts have the owners their types name.
struct BatchJob {
    std::atomic<bool> cancelRequested{false};
    // What the rows leave out of a source path: the length of the dropped folder's path, 0 for
    // one file dropped, -1 for several inputs (each row names its source whole).
    std::atomic<int32_t> droppedFolderLength{0};
    std::atomic<bool> busy{false};
    BatchJobStart atStart;
    BatchJobWorkerOwned byWorker;
};

extern BatchJob batchJob;

// The start of every job, on the front end's thread before it starts the worker (and after it
// cleared the stop requests): tells events of the start, takes the inputs and a copy of
// currentConfig, and marks the job busy.
void BeginBatchJob(const JobEvents& events, const std::vector<std::string>& inputs);

// ---- The steps of a job, in their order, which RunBatchJob (job_runner.h) takes on one
// worker or several.

// Shows 0 in the four counters and collects the inputs' sources into
// batchJob.byWorker.sourcePaths, a row each. False when nothing is to be handled: the one file
// dropped could not be collected, or the walk saw a stop. Of several inputs, one that cannot be
// collected is noted in unreadEntries (error 0 for an empty file) and the others go on.
bool CollectDroppedSources();

// Refuse: the .ogg would be the source itself, which is never written over.
enum class SkipDecision { Encode, Skip, Cancel, Refuse };

// One source between being taken up and being finished.
struct SourceInHand {
    int row = -1;  // also its index in batchJob.byWorker.sourcePaths
    bool readable = false;
    PcmSound sound;  // its samples while readable
    SourceFailure failure;
    std::string oggPath;
    SkipDecision decision = SkipDecision::Encode;
    // The share of its samples encoded, 0 to 100, written by its worker while it encodes and
    // read by whoever follows the job's progress.
    std::atomic<int32_t> encodedPercent{0};
};

// Marks the row of source index, reads the source, fills the format cells and decides about
// an .ogg file that exists already, asking the Overwrite? question for Ask. A source that
// cannot be read gets no question, nor does one whose .ogg names the source file itself
// (x.ogg holding a WAV, or a link to the source): that one is refused. False when the user
// cancelled there: cancelRequested is then set, the sound released, the row keeps its marker
// and nothing is to be counted.
bool TakeUpSource(size_t index, SourceInHand& source);

// Skips or encodes (at quality; stop is polled, encodedPercent written) and measures;
// releases the sound. Returns the Ogg result for the row: the written file's size, -1 for an
// error, -2 for a skip.
int64_t ConvertSource(SourceInHand& source, float quality, const std::atomic<bool>& stop);

struct OutcomeCounts {
    unsigned ok = 0;
    unsigned skip = 0;
    unsigned error = 0;
};

// Adds one to the counter of that Ogg result and shows it; the row shows the outcome by then.
void CountOutcome(int64_t oggResult, OutcomeCounts& counts);

// Tells the front end the result of a finished source.
void ReportOutcome(const SourceInHand& source, int64_t oggResult);

// The end of every job, also of one whose worker could not start: the list's end told (the
// notice when listCompleted), the sources released, and the job no longer busy.
void EndBatchJob(bool listCompleted);

// NAME.wav gives NAME.ogg: the extension of the last component, if any, replaced.
std::string OggPathOf(const std::string& source);

// Collects every file below folder whose extension is "." + extension (any letter case) and
// that is not empty, adding a row for each. False when it saw cancelRequested set. What it
// cannot read it passes over, noting it in batchJob.byWorker.unreadEntries.
bool CollectWavFolder(const std::string& folder, const std::string& extension,
                      std::vector<std::string>& sourcePaths);
// Collects the one file whatever its extension; false when it is empty or cannot be opened.
bool CollectWavFile(const std::string& path, std::vector<std::string>& sourcePaths);

// The file's size in bytes; 0 when it cannot be opened or is no regular file.
uint64_t QueryFileSize(const std::string& path);
// True when exactly that path names an entry (a folder counts); never a pattern search.
bool FileExists(const std::string& path);
