// The program's one window, "DLG_DROP". A drop starts the batch job on a worker thread; the
// timer shows its progress; the buttons play, configure, stop and close. Idle: drops accepted,
// "Config" usable, 1034 reads "Close", the Play buttons follow the selection. Busy: drops
// refused, "Config" and the Play buttons greyed, 1034 reads "Stop".
#pragma once

#include "batch/batch_job.h"
#include "platform/dialog.h"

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

extern AppInstance appInstance;
// The window's one timer; each SetDialogTimer's answer is kept for the next kill and set.
extern int progressTimerId;
inline constexpr int ProgressPeriodMs = 100;
// The text of control 1040, formed when the window opens.
extern std::string versionLabel;

// The process's exit code, whatever happened.
inline constexpr int DropWindowExitCode = 1;

// The whole program: chooses the data folder, runs the window until it is closed, then stops a
// job that still runs and waits for its worker, and shuts the sound output down. Returns
// DropWindowExitCode.
int RunDropWindow(const AppInstance& instance);

// The Play buttons' stream on appInstance.soundBackend, its reason on stderr when it cannot
// start. The window starts it when it opens; the Compare dialog stops it for the listening
// engine's own stream and starts it again when it closes.
bool StartWindowSoundStream(DialogWindow* dialog);
// The reason the last start of a sound stream failed, on stderr: a box says only that it
// failed, and the reason goes where a user who asks will look.
void ReportSoundStartFailure();

bool DropDialogProc(DialogWindow* dialog, const DialogEvent& event);
// Starts the job for the first dropped path; a drop while the window is not idle, or while one
// of its modal dialogs (Config, a message box) is open, does nothing.
void HandleDroppedFiles(DialogWindow* dialog, const std::vector<std::string>& droppedPaths);
