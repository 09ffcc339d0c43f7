#include "app/drop_window.h"

#include "app/compare_window.h"
#include "app/version_label.h"
#include "app/window_job_events.h"
#include "batch/ogg_encoder.h"
#include "batch/job_runner.h"
#include "batch/results_list.h"
#include "platform/worker_thread.h"
#include "preview/play_preview.h"
#include "preview/sound_stream.h"
#include "preview/voice_mixer.h"
#include "resources/app_icon.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_dialog.h"
#include "settings/config_file.h"
#include "settings/data_folder.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <mutex>

AppInstance appInstance;
int progressTimerId = 100;
std::string versionLabel;

namespace {

// The workers that have not returned yet. The worker thread is detached, so the window keeps
// count itself: at the end the program waits until none is left. Never destroyed, so that a
// worker ending while the process exits finds it still there.
struct JobWorkers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;  // guarded by mutex
};

JobWorkers& TheJobWorkers() {
    static auto* workers = new JobWorkers();
    return *workers;
}

void RunJobOnWorker() {
    RunBatchJob(appInstance.jobs);
    JobWorkers& workers = TheJobWorkers();
    std::lock_guard<std::mutex> lock(workers.mutex);
    --workers.running;
    workers.ended.notify_all();
}

bool StartJobWorker() {
    JobWorkers& workers = TheJobWorkers();
    {
        std::lock_guard<std::mutex> lock(workers.mutex);
        ++workers.running;
    }
    if (StartWorkerThread(RunJobOnWorker)) {
        return true;
    }
    std::lock_guard<std::mutex> lock(workers.mutex);
    --workers.running;
    return false;
}

void WaitForJobWorkers() {
    JobWorkers& workers = TheJobWorkers();
    std::unique_lock<std::mutex> lock(workers.mutex);
    workers.ended.wait(lock, [&] { return workers.running == 0; });
}

// The window's own modal dialogs open now, on its thread. Their event loops deliver what was
// queued for the window, a drop among them; a job started under Config would read the
// settings while OK writes them.
int openModalDialogs = 0;

void ShowError(DialogWindow* dialog, const char* text) {
    ++openModalDialogs;
    ShowMessageBox(dialog, text, "ERROR", MessageButtons::Ok, MessageIcon::Warning);
    --openModalDialogs;
}

// The progress bar of a job on several workers: the share of the job's WAV bytes encoded.
// Kept from tick to tick, since a source that starts while another is finishing may make the
// share dip for a moment, and the bar never moves back.
int shownParallelPercent = 0;

// Whether a drop may start a job. The job ends with a series of calls to the window, each
// carried over on its own, and it enables "Config" last: only once that call is carried out
// does the window count as idle, or a drop could start a second job beside the ending one,
// which would then enable "Config" in the middle of the new job. On the window's thread only.
bool windowIdle = true;

bool IsDropWindowIdle() { return openModalDialogs == 0 && windowIdle; }

// Enables both Play buttons when no job runs and a row is selected, else disables them.
void UpdatePlayButtons() {
    // On the window's thread as one step: the worker's ending would otherwise read the
    // selection first and set the buttons later, after the user may have changed it.
    RunOnDialogThread(batchJob.dialog, [](DialogWindow* dialog) {
        // The list is not asked while a job fills it.
        bool enable = !batchJob.busy.load(std::memory_order_relaxed) &&
                      GetNextSelectedListRow(listView.dialog, listView.id, -1) != -1;
        EnableControl(dialog, ControlPlayWav, enable);
        EnableControl(dialog, ControlPlayOgg, enable);
    });
}

void WindowJobStarting(void* context, const std::vector<std::string>& inputs) {
    windowIdle = false;
    DialogJobStarting(context, inputs);
}

void WindowJobBusy(void*) {
    shownParallelPercent = 0;
    UpdatePlayButtons();
}

void WindowJobIdle(void*) {
    UpdatePlayButtons();
    // Config comes back and the window counts as idle in one step on its thread: whoever sees
    // Config usable may drop or open a row at once.
    RunOnDialogThread(batchJob.dialog, [](DialogWindow* dialog) {
        EnableControl(dialog, ControlConfig, true);
        windowIdle = true;
    });
}

JobEvents windowJobEvents = {
    nullptr,                WindowJobStarting,      WindowJobBusy,          DialogJobCounter,
    DialogJobSourceCollected, DialogJobSourceStarted, DialogJobSourceFormat,
    DialogJobSourceOutcome, DialogJobAskOverwrite,  DialogJobListEnded,
    DialogJobEnding,        WindowJobIdle,
};

// The drop handler's steps for the paths of one job.
void StartJob(DialogWindow* dialog, const std::vector<std::string>& paths) {
    // Before the worker starts, so that a Stop pressed at once is never cleared by it.
    ClearStopRequests();
    windowJobEvents.context = dialog;
    BeginBatchJob(windowJobEvents, paths);
    if (!StartJobWorker()) {
        ShowError(dialog, "can not begin thread.");
        // With no worker to end the job, the window would stay busy for good.
        EndBatchJob(false);
    }
}

void InitDropWindow(DialogWindow* dialog) {
    batchJob.dialog = dialog;
    LoadConfigMain(currentConfig);  // the defaults stay on any failure
    if (const IconImage* icon = FindIconResource(AppIconName)) {
        SetDialogSmallIcon(dialog, *icon);
    }
    SetDialogTitle(dialog, "Velmorandquist");
    SetupResultsList(dialog);
    // A window opened from the menu would otherwise show an empty list and no hint.
    SetListEmptyText(dialog, ControlResultsList, "Drop a WAV file or a folder here");
    AcceptDroppedFiles(dialog, true);
    if (!StartWindowSoundStream(dialog)) {
        ShowError(dialog, "Error: Streaming");
    }

    int32_t year = 0;
    int32_t month = 0;
    int32_t day = 0;
    int32_t major = 0;
    int32_t minor = 0;
    int32_t build = 0;
    int32_t revision = 0;
    GetBuildDate(year, month, day);
    GetFileVersionNumbers(&major, &minor, &build, &revision);
    versionLabel = FormatVersionLabel(major, minor, build, revision, year, month, day);
    SetControlText(dialog, ControlVersionLabel, versionLabel);

    progressTimerId = SetDialogTimer(dialog, progressTimerId, ProgressPeriodMs);

    // Its first calls wait for the window's loop, so the job starts once the window is up.
    if (!appInstance.startPaths.empty()) {
        StartJob(dialog, appInstance.startPaths);
    }
}

int ParallelPercent() {
    if (!batchJob.busy.load(std::memory_order_relaxed)) {
        return 0;  // a finished job shows 0, as the job on one worker leaves it
    }
    const JobProgress progress = GetJobProgress();
    if (progress.converting && progress.wavBytes > 0) {
        shownParallelPercent = std::max(shownParallelPercent, EncodedPercent(progress));
    }
    return shownParallelPercent;
}

// The timer is set again after every tick, so that the next tick comes a whole period after
// this one was handled: ticks never pile up behind a window that was busy meanwhile.
void ShowProgress(DialogWindow* dialog) {
    KillDialogTimer(dialog, progressTimerId);
    SetProgressPosition(dialog, ControlProgress,
                        appInstance.jobs > 1 ? ParallelPercent()
                                             : batchJob.percent.load(std::memory_order_relaxed));
    progressTimerId = SetDialogTimer(dialog, progressTimerId, ProgressPeriodMs);
}

// No further source starts, and every encoding under way stops at its next piece of input.
void StopJob() {
    batchJob.cancelRequested.store(true, std::memory_order_relaxed);
    StopEncodings();
}

// A job still running is asked to stop at once: it then leaves no cut-short file, and the
// program waits for it once the window has gone.
void EndDropWindow(DialogWindow* dialog) {
    StopJob();
    EndModalDialog(dialog, 0);
}

void OpenSelectedRow(DialogWindow* dialog, int command);

void HandleCommand(DialogWindow* dialog, int id) {
    switch (id) {
    case CommandCancel:
        EndDropWindow(dialog);
        return;
    case ControlPlayWav:
        PlayPreview(PreviewWav);
        return;
    case ControlPlayOgg:
        PlayPreview(PreviewOgg);
        return;
    case ControlConfig:
        ++openModalDialogs;
        RunConfigCommand(dialog);
        --openModalDialogs;
        return;
    case ControlCloseStop:
        if (batchJob.busy.load(std::memory_order_relaxed)) {
            StopJob();
            return;
        }
        EndDropWindow(dialog);
        return;
    case CommandOk:
        // The window has no default button: Enter means something only on the results list.
        if (GetFocusedControl(dialog) == ControlResultsList) {
            OpenSelectedRow(dialog, CommandCompareRow);
        }
        return;
    case CommandCompareRow:
        // Refuses drops meanwhile, as Config does.
        ++openModalDialogs;
        RunCompareCommand(dialog);
        --openModalDialogs;
        return;
    default:
        return;
    }
}

// ---- Opening a row of the results list: a double-click, Enter, or its context menu.

// After a job, on a row whose WAV was read (its format cells are filled; a source that could
// not be read has none), while no modal dialog is open.
bool SelectedRowCanBeOpened(DialogWindow* dialog) {
    if (!IsDropWindowIdle()) {
        return false;
    }
    const int row = GetNextSelectedListRow(dialog, ControlResultsList, -1);
    return row != -1 && !GetListCellText(dialog, ControlResultsList, row, 1).empty();
}

void OpenSelectedRow(DialogWindow* dialog, int command) {
    if (SelectedRowCanBeOpened(dialog)) {
        HandleCommand(dialog, command);
    }
}

void ShowResultsRowMenu(DialogWindow* dialog) {
    if (!SelectedRowCanBeOpened(dialog)) {
        return;
    }
    const std::vector<PopupMenuItem> items = {
        {ControlPlayWav, "Play WAV"},
        {ControlPlayOgg, "Play Ogg Vorbis"},
        {CommandCompareRow, "Compare..."},
    };
    // The menu's loop delivers what was queued for the window, a drop among them.
    ++openModalDialogs;
    const int chosen = ShowPopupMenu(dialog, ControlResultsList, items);
    --openModalDialogs;
    if (chosen != -1) {
        OpenSelectedRow(dialog, chosen);
    }
}

void HandleResultsListNotify(DialogWindow* dialog, int code) {
    switch (code) {
    case ListItemChanged:
        UpdatePlayButtons();
        return;
    case ListDoubleClicked:
        OpenSelectedRow(dialog, CommandCompareRow);
        return;
    case ListContextMenu:
        ShowResultsRowMenu(dialog);
        return;
    default:
        return;
    }
}

}  // namespace

void ReportSoundStartFailure() {
    if (!soundStream.startFailure.empty()) {
        std::fprintf(stderr, "velmorandquist: the sound output could not start: %s\n",
                     soundStream.startFailure.c_str());
    }
}

bool StartWindowSoundStream(DialogWindow* dialog) {
    if (appInstance.soundBackend == nullptr ||
        !StartSoundStream(*appInstance.soundBackend, dialog, VoiceChannels, VoiceRate,
                          VoiceBits, VoiceFramesPerHalf, VoiceSlots)) {
        ReportSoundStartFailure();
        return false;
    }
    return true;
}

int RunDropWindow(const AppInstance& instance) {
    appInstance = instance;
    dataFolder = ChooseDataFolder(instance.executableFolder);
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    if (instance.dialogBackend != nullptr && dropTemplate != nullptr) {
        RunModalDialog(*instance.dialogBackend, *dropTemplate, nullptr, DropDialogProc, 0);
    }
    // The window's calls return at once now that it has ended, so a worker cannot hang on
    // them, and the stop reaches it at its next piece of input.
    StopJob();
    WaitForJobWorkers();
    ShutdownSoundStream();
    return DropWindowExitCode;
}

bool DropDialogProc(DialogWindow* dialog, const DialogEvent& event) {
    switch (event.message) {
    case DialogMessage::Init:
        InitDropWindow(dialog);
        return true;  // the focus goes to the first tab stop, the results list
    case DialogMessage::Timer:
        ShowProgress(dialog);
        return true;
    case DialogMessage::Command:
        HandleCommand(dialog, event.id);
        return true;
    case DialogMessage::Notify:
        if (event.id == ControlResultsList) {
            HandleResultsListNotify(dialog, event.code);
        }
        return true;
    case DialogMessage::DropFiles:
        HandleDroppedFiles(dialog, event.droppedPaths);
        return true;
    }
    return false;
}

void HandleDroppedFiles(DialogWindow* dialog, const std::vector<std::string>& droppedPaths) {
    if (droppedPaths.empty() || !IsDropWindowIdle()) {
        return;
    }
    // One drop, one job: further items are ignored.
    StartJob(dialog, {droppedPaths.front()});
}

