#include "app/drop_window.h"

#include "app/compare_window.h"
#include "app/version_label.h"
#include "app/window_job_events.h"
#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/job_runner.h"
#include "platform/worker_thread.h"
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

namespace {

// The window open now: its record, handed over as its Init parameter, until it has ended.
DropWindow* openWindow = nullptr;

// The record of that window, or nullptr for another dialog or none.
DropWindow* WindowOf(DialogWindow* dialog) {
    return openWindow != nullptr && openWindow->dialog == dialog ? openWindow : nullptr;
}

// The workers that have not returned yet. The worker thread is detached, so the window keeps
// count itself: at the end the program waits until none is left. Never destroyed, so that a
// worker ending while the process exits finds it still there. The process's, not a window's:
// a worker may outlast the window that started it.
struct JobWorkers {
    std::mutex mutex;
    std::condition_variable ended;
    int running = 0;  // guarded by mutex
    // The next job's workers, written before its thread starts (which orders it before the
    // read there).
    int jobs = 1;
};

JobWorkers& TheJobWorkers() {
    static auto* workers = new JobWorkers();
    return *workers;
}

void RunJobOnWorker() {
    JobWorkers& workers = TheJobWorkers();
    RunBatchJob(workers.jobs);
    std::lock_guard<std::mutex> lock(workers.mutex);
    --workers.running;
    workers.ended.notify_all();
}

bool StartJobWorker(int jobs) {
    JobWorkers& workers = TheJobWorkers();
    {
        std::lock_guard<std::mutex> lock(workers.mutex);
        ++workers.running;
        workers.jobs = jobs;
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

void ShowError(DropWindow& window, const char* text) {
    ++window.openModalDialogs;
    ShowMessageBox(window.dialog, text, "ERROR", MessageButtons::Ok, MessageIcon::Warning);
    --window.openModalDialogs;
}

bool IsDropWindowIdle(const DropWindow& window) {
    return window.openModalDialogs == 0 && window.idle;
}

DropWindow& EventWindow(void* context) { return *static_cast<DropWindow*>(context); }

// Enables both Play buttons when no job runs and a row is selected, else disables them.
void UpdatePlayButtons(DropWindow& window) {
    // On the window's thread as one step: the worker's ending would otherwise read the
    // selection first and set the buttons later, after the user may have changed it.
    RunOnDialogThread(window.dialog, [](DialogWindow* dialog) {
        // The list is not asked while a job fills it.
        bool enable = !batchJob.busy.load(std::memory_order_relaxed) &&
                      GetNextSelectedListRow(dialog, ControlResultsList, -1) != -1;
        EnableControl(dialog, ControlPlayWav, enable);
        EnableControl(dialog, ControlPlayOgg, enable);
    });
}

void WindowJobStarting(void* context, const std::vector<std::string>& inputs) {
    EventWindow(context).idle = false;
    DialogJobStarting(context, inputs);
}

void WindowJobBusy(void* context) {
    EventWindow(context).shownPercent = 0;
    UpdatePlayButtons(EventWindow(context));
}

void WindowJobIdle(void* context) {
    UpdatePlayButtons(EventWindow(context));
    // Config comes back and the window counts as idle in one step on its thread: whoever sees
    // Config usable may drop or open a row at once. A window that has ended runs nothing.
    RunOnDialogThread(EventWindow(context).dialog, [](DialogWindow* dialog) {
        EnableControl(dialog, ControlConfig, true);
        if (DropWindow* window = WindowOf(dialog)) {
            window->idle = true;
        }
    });
}

constexpr JobEvents WindowJobEvents = {
    nullptr,                WindowJobStarting,      WindowJobBusy,          DialogJobCounter,
    DialogJobSourceCollected, DialogJobSourceStarted, DialogJobSourceFormat,
    DialogJobSourceOutcome, DialogJobAskOverwrite,  DialogJobListEnded,
    DialogJobEnding,        WindowJobIdle,
};

// The drop handler's steps for the paths of one job.
void StartJob(DropWindow& window, const std::vector<std::string>& paths) {
    // Before the worker starts, so that a Stop pressed at once is never cleared by it.
    ClearStopRequests();
    window.events = WindowJobEvents;
    window.events.context = &window;
    BeginBatchJob(window.events, paths);
    if (!StartJobWorker(window.instance.jobs)) {
        ShowError(window, "can not begin thread.");
        // With no worker to end the job, the window would stay busy for good.
        EndBatchJob(false);
    }
}

void InitDropWindow(DropWindow& window) {
    DialogWindow* dialog = window.dialog;
    LoadConfigMain(currentConfig);  // the defaults stay on any failure
    if (const IconImage* icon = FindIconResource(AppIconName)) {
        SetDialogSmallIcon(dialog, *icon);
    }
    SetDialogTitle(dialog, "Velmorandquist");
    window.results = SetupResultsList(dialog);
    // A window opened from the menu would otherwise show an empty list and no hint.
    SetListEmptyText(dialog, ControlResultsList, "Drop a WAV file or a folder here");
    AcceptDroppedFiles(dialog, true);
    if (!StartWindowSoundStream(dialog, window.instance.soundBackend)) {
        ShowError(window, "Error: Streaming");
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
    window.versionLabel = FormatVersionLabel(major, minor, build, revision, year, month, day);
    SetControlText(dialog, ControlVersionLabel, window.versionLabel);

    window.progressTimerId = SetDialogTimer(dialog, window.progressTimerId, ProgressPeriodMs);

    // Its first calls wait for the window's loop, so the job starts once the window is up.
    if (!window.instance.startPaths.empty()) {
        StartJob(window, window.instance.startPaths);
    }
}

// The share of the job's WAV bytes encoded, however many workers take the sources.
int ShownPercent(DropWindow& window) {
    if (!batchJob.busy.load(std::memory_order_relaxed)) {
        return 0;  // a finished job shows 0
    }
    const JobProgress progress = GetJobProgress();
    if (progress.converting && progress.wavBytes > 0) {
        window.shownPercent = std::max(window.shownPercent, EncodedPercent(progress));
    }
    return window.shownPercent;
}

// The timer is set again after every tick, so that the next tick comes a whole period after
// this one was handled: ticks never pile up behind a window that was busy meanwhile.
void ShowProgress(DropWindow& window) {
    KillDialogTimer(window.dialog, window.progressTimerId);
    SetProgressPosition(window.dialog, ControlProgress, ShownPercent(window));
    window.progressTimerId =
        SetDialogTimer(window.dialog, window.progressTimerId, ProgressPeriodMs);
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

// The selected row's source; false when no row is selected or the job gave it no path.
bool SelectedSourcePath(DropWindow& window, std::string& path) {
    const int row = GetNextSelectedListRow(window.dialog, ControlResultsList, -1);
    path = row != -1 ? RowSourcePath(window, row) : std::string();
    return !path.empty();
}

void Play(DropWindow& window, int32_t kind) {
    std::string path;
    if (SelectedSourcePath(window, path)) {
        PlayPreview(window.dialog, window.preview, kind, path);
    }
}

void Compare(DropWindow& window) {
    std::string path;
    if (!SelectedSourcePath(window, path)) {
        return;
    }
    // The Play buttons' sound would play on under the comparison.
    StopPreview(window.preview);
    // Refuses drops meanwhile, as Config does.
    ++window.openModalDialogs;
    RunCompareCommand(window.dialog, path, window.instance.soundBackend);
    --window.openModalDialogs;
}

void OpenSelectedRow(DropWindow& window, int command);

void HandleCommand(DropWindow& window, int id) {
    DialogWindow* dialog = window.dialog;
    switch (id) {
    case CommandCancel:
        EndDropWindow(dialog);
        return;
    case ControlPlayWav:
        Play(window, PreviewWav);
        return;
    case ControlPlayOgg:
        Play(window, PreviewOgg);
        return;
    case ControlConfig:
        ++window.openModalDialogs;
        RunConfigCommand(dialog);
        --window.openModalDialogs;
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
            OpenSelectedRow(window, CommandCompareRow);
        }
        return;
    case CommandCompareRow:
        Compare(window);
        return;
    default:
        return;
    }
}

// ---- Opening a row of the results list: a double-click, Enter, or its context menu.

// After a job, on a row whose WAV was read (its format cells are filled; a source that could
// not be read has none), while no modal dialog is open.
bool SelectedRowCanBeOpened(DropWindow& window) {
    if (!IsDropWindowIdle(window)) {
        return false;
    }
    const int row = GetNextSelectedListRow(window.dialog, ControlResultsList, -1);
    return row != -1 &&
           !GetListCellText(window.dialog, ControlResultsList, row, ResultsColumnChannels).empty();
}

void OpenSelectedRow(DropWindow& window, int command) {
    if (SelectedRowCanBeOpened(window)) {
        HandleCommand(window, command);
    }
}

void ShowResultsRowMenu(DropWindow& window) {
    if (!SelectedRowCanBeOpened(window)) {
        return;
    }
    const std::vector<PopupMenuItem> items = {
        {ControlPlayWav, "Play WAV"},
        {ControlPlayOgg, "Play Ogg Vorbis"},
        {CommandCompareRow, "Compare..."},
    };
    // The menu's loop delivers what was queued for the window, a drop among them.
    ++window.openModalDialogs;
    const int chosen = ShowPopupMenu(window.dialog, ControlResultsList, items);
    --window.openModalDialogs;
    if (chosen != -1) {
        OpenSelectedRow(window, chosen);
    }
}

void HandleResultsListNotify(DropWindow& window, int code) {
    switch (code) {
    case ListItemChanged:
        UpdatePlayButtons(window);
        return;
    case ListDoubleClicked:
        OpenSelectedRow(window, CommandCompareRow);
        return;
    case ListContextMenu:
        ShowResultsRowMenu(window);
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

bool StartWindowSoundStream(DialogWindow* dialog, const SoundBackend* soundBackend) {
    if (soundBackend == nullptr ||
        !StartSoundStream(*soundBackend, dialog, VoiceChannels, VoiceRate,
                          VoiceBits, VoiceFramesPerHalf, VoiceSlots)) {
        ReportSoundStartFailure();
        return false;
    }
    return true;
}

int RunDropWindow(const AppInstance& instance) {
    dataFolder = ChooseDataFolder(instance.executableFolder);
    DropWindow window;
    window.instance = instance;
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    if (instance.dialogBackend != nullptr && dropTemplate != nullptr) {
        RunModalDialog(*instance.dialogBackend, *dropTemplate, nullptr, DropDialogProc,
                       reinterpret_cast<intptr_t>(&window));
    }
    if (openWindow == &window) {
        openWindow = nullptr;
    }
    // The window's calls return at once now that it has ended, so a worker cannot hang on
    // them, and the stop reaches it at its next piece of input.
    StopJob();
    WaitForJobWorkers();
    StopPreview(window.preview);
    ShutdownSoundStream();
    return DropWindowExitCode;
}

DropWindow* OpenDropWindow() {
    return openWindow != nullptr && !IsDialogEnded(openWindow->dialog) ? openWindow : nullptr;
}

std::string RowSourcePath(DropWindow& window, int row) {
    std::lock_guard<std::mutex> lock(window.rowPathsMutex);
    return row >= 0 && static_cast<size_t>(row) < window.rowPaths.size()
               ? window.rowPaths[static_cast<size_t>(row)]
               : std::string();
}

bool DropDialogProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Init) {
        openWindow = reinterpret_cast<DropWindow*>(event.initParam);
        if (openWindow != nullptr) {
            openWindow->dialog = dialog;
        }
    }
    DropWindow* window = WindowOf(dialog);
    if (window == nullptr) {
        return false;
    }
    switch (event.message) {
    case DialogMessage::Init:
        InitDropWindow(*window);
        return true;  // the focus goes to the first tab stop, the results list
    case DialogMessage::Timer:
        ShowProgress(*window);
        return true;
    case DialogMessage::Command:
        HandleCommand(*window, event.id);
        return true;
    case DialogMessage::Notify:
        if (event.id == ControlResultsList) {
            HandleResultsListNotify(*window, event.code);
        }
        return true;
    case DialogMessage::DropFiles:
        HandleDroppedFiles(dialog, event.droppedPaths);
        return true;
    }
    return false;
}

void HandleDroppedFiles(DialogWindow* dialog, const std::vector<std::string>& droppedPaths) {
    DropWindow* window = WindowOf(dialog);
    if (window == nullptr || droppedPaths.empty() || !IsDropWindowIdle(*window)) {
        return;
    }
    // One drop, one job: further items are ignored.
    StartJob(*window, {droppedPaths.front()});
}

