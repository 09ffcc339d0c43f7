// The batch conversion job: one dropped path, a WAV file or a folder tree, becomes Ogg Vorbis
// files beside the sources, with one results row per source and the four counters.
#pragma once

#include "platform/dialog.h"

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

// Shared by the drop window and the job's worker thread for the whole run.
struct BatchJob {
    std::atomic<int32_t> percent{0};  // progress of the file being encoded, 0 to 100
    DialogWindow* dialog = nullptr;   // the drop window, written before any job starts
    std::atomic<bool> cancelRequested{false};
    std::atomic<int32_t> baseLength{0};  // length of the dropped folder's path; 0 for a file
    std::atomic<bool> busy{false};
    std::vector<std::string> sourcePaths;  // the worker's own; empty between jobs
    // Written by the worker, cleared when a job starts and kept after it: the window passes
    // over these in silence, the terminal front end names them once the job has ended.
    std::vector<UnreadEntry> unreadEntries;
};

extern BatchJob batchJob;

// The drop window's (app/drop_window.cpp): enables both Play buttons when no job runs and a
// row is selected, else disables them. The job calls it at its end, once busy is clear. The
// job cannot depend on the window, so the link joins them: a program without the window (the
// terminal front end, the job's own tests) gets the job's empty definition, which any other
// definition replaces.
void UpdatePlayButtons();

// The worker's whole job: reads the dropped path from control 1035 of batchJob.dialog, handles
// every source, and leaves the window idle.
void RunBatchJob();

// Collects every file below folder whose extension is "." + extension (any letter case) and
// that is not empty, adding a row for each. False when it saw cancelRequested set. What it
// cannot read it passes over, noting it in batchJob.unreadEntries.
bool CollectWavFolder(const std::string& folder, const std::string& extension,
                      std::vector<std::string>& sourcePaths);
// Collects the one file whatever its extension; false when it is empty or cannot be opened.
bool CollectWavFile(const std::string& path, std::vector<std::string>& sourcePaths);

// The file's size in bytes; 0 when it cannot be opened or is no regular file.
uint64_t QueryFileSize(const std::string& path);
// True when exactly that path names an entry (a folder counts); never a pattern search.
bool FileExists(const std::string& path);
