// The program's one window, "DLG_DROP". A drop starts the batch job on a worker thread; the
// timer shows its progress; the buttons play, configure, stop and close. Idle: drops accepted,
// "Config" usable, 1034 reads "Close", the Play buttons follow the selection. Busy: drops
// refused, "Config" and the Play buttons greyed, 1034 reads "Stop".
#pragma once

#include "app/play_command.h"
#include "app/results_list.h"
#include "batch/job_events.h"
#include "platform/dialog.h"

#include <mutex>
#include <string>
#include <vector>

struct SoundBackend;

// What the program was started with, as a Windows program's instance handle tells it: the
// backends its dialogs and its sound run on, and the folder its executable lives in.
struct AppInstance {
    const DialogBackend* dialogBackend = nullptr;
    const SoundBackend* soundBackend = nullptr;
    std::string executableFolder;
    // Sources taken up at once; 1 takes one after another.
    int jobs = 1;
    // Converted once the window is up: one path as a drop of it would be, several as one job
    // whose rows name their path, as the terminal front end's several inputs. Empty for none.
    std::vector<std::string> startPaths;
};

// The window's one timer, and the period of its ticks.
inline constexpr int ProgressTimerId = 100;
inline constexpr int ProgressPeriodMs = 100;

// The process's exit code, whatever happened.
inline constexpr int DropWindowExitCode = 1;

// Everything the window keeps, made fresh for each window and handed to it as its dialog
// parameter. On the window's thread, except what says otherwise. It outlives every job the
// window started: the job's events get it as their context.
struct DropWindow {
    AppInstance instance;
    DialogWindow* dialog = nullptr;  // from its Init on
    // Each SetDialogTimer's answer is kept for the next kill and set.
    int progressTimerId = ProgressTimerId;
    // The text of control 1040, formed when the window opens.
    std::string versionLabel;
    // The window's own modal dialogs open now, on its thread. Their event loops deliver what
    // was queued for the window, a drop among them; a job started under Config would read the
    // settings while OK writes them.
    int openModalDialogs = 0;
    // Whether a drop may start a job. The job ends with a series of calls to the window, each
    // carried over on its own, and it enables "Config" last: only once that call is carried
    // out does the window count as idle, or a drop could start a second job beside the ending
    // one, which would then enable "Config" in the middle of the new job.
    bool idle = true;
    // What the progress bar shows of the job's WAV bytes encoded: a source that starts while
    // another is finishing may make the share dip for a moment, and the bar never moves back.
    int shownPercent = 0;
    ResultsList results;
    // The source path of each row, as the job reads it: filled by the job's worker while it
    // collects, under the lock.
    std::mutex rowPathsMutex;
    std::vector<std::string> rowPaths;
    PreviewPlayback preview;
    JobEvents events;
};

// The whole program: chooses the data folder, runs a window of its own until it is closed,
// then stops a job that still runs and waits for its worker, and shuts the sound output down.
// Returns DropWindowExitCode.
int RunDropWindow(const AppInstance& instance);

// The record of the window open now, from its Init until it has ended, or nullptr: for the
// tools and tests that look at the window from outside, on its thread.
DropWindow* OpenDropWindow();

// The Play buttons' stream on soundBackend, its reason on stderr when it cannot start. The
// window starts it when it opens; the Compare dialog stops it for the listening engine's own
// stream and starts it again when it closes.
bool StartWindowSoundStream(DialogWindow* dialog, const SoundBackend* soundBackend);
// The reason the last start of a sound stream failed, on stderr: a box says only that it
// failed, and the reason goes where a user who asks will look.
void ReportSoundStartFailure();

// Its Init parameter is the address of the window's record, which must outlive the dialog and
// every job it starts (RunDropWindow waits for them).
bool DropDialogProc(DialogWindow* dialog, const DialogEvent& event);
// Starts the job for the first dropped path; a drop while the window is not idle, or while one
// of its modal dialogs (Config, a message box) is open, does nothing.
void HandleDroppedFiles(DialogWindow* dialog, const std::vector<std::string>& droppedPaths);

// The source path of a row of the last job's list; empty for a row it has not.
std::string RowSourcePath(DropWindow& window, int row);
