// velmorandquist-cli: the batch job of the drop window for scripts, servers and machines
// without a display. It runs the very same RunBatchJob on the headless dialog backend (or, on
// several cores, RunParallelBatchJob, which takes the job's own steps), so the cell texts,
// counters and questions are the window's own; this file only drops the path, answers the
// questions on the terminal and prints what the window would show.

#include "app/cli/cli_player.h"
#include "batch/parallel_job.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/results_list.h"
#include "platform/dialog.h"
#include "platform/headless/headless_dialog.h"
#include "platform/module_info.h"
#include "platform/worker_thread.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "settings/data_folder.h"

#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr int ExitOk = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;
constexpr int ExitStopped = 130;

constexpr int progressTimerId = 1;
constexpr int progressPeriodMs = 100;

// Far more sources at once than any machine has cores gains nothing and costs a thread each.
constexpr int maxJobs = 1024;

constexpr const char* usageText =
    "Usage: velmorandquist-cli [--quality Q] [--existing overwrite|skip|ask] [--jobs N]\n"
    "                          [--] PATH\n"
    "       velmorandquist-cli --play wav|ogg [--] SOURCE\n"
    "Converts PATH, one WAV file or a folder with all its subfolders, to Ogg Vorbis files\n"
    "beside the sources (NAME.wav gives NAME.ogg), as a drop onto the window does.\n"
    "  --quality Q     0.1, 0.2, ... 1.0: the Vorbis quality (higher is better and larger)\n"
    "  --existing P    when NAME.ogg exists: overwrite it, skip the source, or ask\n"
    "                  (y yes, n no, c cancel the job; Cancel when stdin is no terminal)\n"
    "  --jobs N        converts up to N sources at once (1 to 1024), each on a worker of its\n"
    "                  own at the lowest priority; by default as many as there are CPUs this\n"
    "                  process may run on. Files, rows and counts are the same for every N;\n"
    "                  1 takes one source after another, as the window does\n"
    "  --play wav      plays SOURCE, a WAV file, as the window's \"Play WAV\" does\n"
    "  --play ogg      plays the Ogg file made from SOURCE (NAME.ogg beside NAME.wav), as\n"
    "                  \"Play Ogg Vorbis\" does; both return once the sound has been heard\n"
    "                  to its end, or at once on Ctrl-C, SIGTERM, SIGHUP or SIGQUIT\n"
    "  --help          this text\n"
    "  --              ends the options: what follows is the path, even if it starts with -\n"
    "Options not given come from the window's settings (config_main.bin in data/ beside the\n"
    "program, or in ~/.config/velmorandquist/ for an installed one); options given are used\n"
    "for this run only and never saved.\n"
    "Prints each source's row, in the order found, once it and every row before it are\n"
    "finished, then the Find, Ok, Skip and Error counts. Questions come in that order too;\n"
    "a Cancel lets the sources already running finish and starts no further one.\n"
    "Folders that cannot be read, and .wav files that cannot even be looked at, are passed\n"
    "over as the window does, and named on stderr with the reason.\n"
    "In names, a backslash is shown as \\\\, a newline as \\n, a tab as \\t, and every other\n"
    "control character and every byte that is not valid UTF-8 as \\xHH, its byte in hexadecimal\n"
    "(ESC is \\x1B): a name can neither split a line nor send the terminal a sequence.\n"
    "Ctrl-C (SIGINT), SIGTERM, SIGHUP and SIGQUIT stop every running source at its next\n"
    "piece of input (no cut-short file is left); a second one quits at once.\n"
    "Exit status: 0 no source failed, 1 a source failed, a folder or file could not be read,\n"
    "or the one file given is empty or unreadable; 130 stopped, 2 bad usage.\n"
    "With --play: 0 played, 1 the file could not be loaded or converted, 3 the sound output\n"
    "could not start, 130 stopped, 2 bad usage.\n";

std::string droppedPath;
int jobCount = 1;
bool stderrIsTerminal = false;
bool stdinIsTerminal = false;

// Set on the dialog's thread only: the observer, the timer and the answerer all run there.
int rowInProgress = -1;
bool anyRowStarted = false;
bool headerPrinted = false;
bool progressShown = false;
int pathColumnWidth = 0;
int nextRowToPrint = 0;  // with several jobs: every row before it is printed

std::atomic<int> stopsReceived{0};  // lock-free, so a signal handler may touch it

void HandleStopSignal(int) {
    if (stopsReceived.fetch_add(1, std::memory_order_relaxed) == 0) {
        batchJob.cancelRequested.store(true, std::memory_order_relaxed);
        StopParallelEncodings();
        return;
    }
    static const char newline[] = "\n";
    ssize_t ignored = write(STDERR_FILENO, newline, sizeof newline - 1);
    (void)ignored;
    _exit(ExitStopped);
}

std::string Padded(std::string_view text, int width, bool right) {
    int missing = std::max(0, width - DisplayWidth(text));
    std::string padding(static_cast<size_t>(missing), ' ');
    return right ? padding + std::string(text) : std::string(text) + padding;
}

// Widths of the number columns: their titles, or what their widest usual value needs.
constexpr int numberColumnWidths[7] = {0, 7, 3, 6, 10, 10, 5};

void ClearProgressLine() {
    if (progressShown) {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        progressShown = false;
    }
}

void PrintLine(const std::vector<std::string>& cells) {
    std::string line;
    for (int column = 0; column < 7; ++column) {
        if (column == 0) {
            line += Padded(cells[0], pathColumnWidth, false);
        } else {
            int width = std::max(numberColumnWidths[column],
                                 static_cast<int>(std::strlen(ResultsColumns[column].title)));
            line += "  " + Padded(cells[static_cast<size_t>(column)], width, true);
        }
    }
    while (!line.empty() && line.back() == ' ') {
        line.pop_back();
    }
    std::puts(line.c_str());
}

void PrintFinishedRow(DialogWindow* dialog, int row) {
    ClearProgressLine();
    if (!headerPrinted) {
        // Every row exists once the first source is finished: collection comes first.
        pathColumnWidth = DisplayWidth(ResultsColumns[0].title);
        int rows = GetListRowCount(dialog, ControlResultsList);
        for (int i = 0; i < rows; ++i) {
            pathColumnWidth =
                std::max(pathColumnWidth, DisplayWidth(EscapedForTerminal(
                                              GetListCellText(dialog, ControlResultsList, i, 0))));
        }
        std::vector<std::string> titles;
        for (const ResultsColumn& column : ResultsColumns) {
            titles.push_back(column.title);
        }
        PrintLine(titles);
        headerPrinted = true;
    }
    std::vector<std::string> cells;
    for (int column = 0; column < 7; ++column) {
        cells.push_back(
            EscapedForTerminal(GetListCellText(dialog, ControlResultsList, row, column)));
    }
    PrintLine(cells);
    std::fflush(stdout);
}

bool IsCounter(int id) {
    return id == ControlOkCount || id == ControlSkipCount || id == ControlErrorCount;
}

// A source is finished when its counter moves: the job counts right after the row's outcome.
void WatchJob(DialogWindow* dialog, const HeadlessChange& change) {
    if (change.operation == HeadlessOperation::ListCellText && change.id == ControlResultsList &&
        change.subItem == 5 &&
        GetListCellText(dialog, ControlResultsList, change.row, 5) == "<-") {
        rowInProgress = change.row;
        anyRowStarted = true;
        return;
    }
    if (change.operation == HeadlessOperation::ControlText && rowInProgress >= 0 &&
        IsCounter(change.id)) {
        PrintFinishedRow(dialog, rowInProgress);
        rowInProgress = -1;
    }
}

// With several jobs a source is finished when the job says so; its count follows, and every
// count is a moment to print the rows that have become next in order. At the end of the job
// the rows finished after one that never will be (after a stop) are printed too.
void WatchParallelJob(DialogWindow* dialog, const HeadlessChange& change) {
    if (change.operation != HeadlessOperation::ControlText) {
        return;
    }
    if (IsCounter(change.id)) {
        for (; IsParallelRowFinished(nextRowToPrint); ++nextRowToPrint) {
            PrintFinishedRow(dialog, nextRowToPrint);
        }
        return;
    }
    if (change.id == ControlCloseStop && GetControlText(dialog, ControlCloseStop) == "Close") {
        int rows = GetListRowCount(dialog, ControlResultsList);
        for (; nextRowToPrint < rows; ++nextRowToPrint) {
            if (IsParallelRowFinished(nextRowToPrint)) {
                PrintFinishedRow(dialog, nextRowToPrint);
            }
        }
    }
}

int TerminalColumns() {
    winsize size{};
    if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
        return size.ws_col;
    }
    return 80;
}

void DrawFindCount(DialogWindow* dialog) {
    // Still walking the folder: a large tree takes a while before the first source.
    std::string found = GetControlText(dialog, ControlFindCount);
    std::fputs(("\rFind " + found + "\033[K").c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

constexpr int barWidth = 24;

std::string ProgressBar(int percent) {
    int filled = percent * barWidth / 100;
    return "[" + std::string(static_cast<size_t>(filled), '#') +
           std::string(static_cast<size_t>(barWidth - filled), ' ') + "] ";
}

// Several sources at once: the share of the WAV bytes encoded, and the sources finished.
void DrawParallelProgress(DialogWindow* dialog) {
    ParallelProgress progress = GetParallelProgress();
    if (!progress.converting) {
        DrawFindCount(dialog);
        return;
    }
    int percent = progress.wavBytes == 0
                      ? 100
                      : static_cast<int>(static_cast<unsigned __int128>(progress.wavBytesDone) *
                                         100 / progress.wavBytes);
    percent = std::clamp(percent, 0, 100);
    constexpr double mebibyte = 1024.0 * 1024.0;
    char numbers[96];
    std::snprintf(numbers, sizeof numbers, "%3d%%  %zu/%zu done  %.1f/%.1f MiB", percent,
                  progress.finished, progress.found,
                  static_cast<double>(progress.wavBytesDone) / mebibyte,
                  static_cast<double>(progress.wavBytes) / mebibyte);
    std::fputs(("\r" + ProgressBar(percent) + numbers + "\033[K").c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

void DrawProgress(DialogWindow* dialog) {
    if (jobCount > 1) {
        DrawParallelProgress(dialog);
        return;
    }
    if (!anyRowStarted) {
        DrawFindCount(dialog);
        return;
    }
    if (rowInProgress < 0) {
        ClearProgressLine();
        return;
    }
    int percent = std::clamp(batchJob.percent.load(std::memory_order_relaxed), 0, 100);
    std::string line = ProgressBar(percent);
    char number[32];
    std::snprintf(number, sizeof number, "%3d%%  %d/%d  ", percent, rowInProgress + 1,
                  GetListRowCount(dialog, ControlResultsList));
    line += number;
    std::vector<std::string> pieces =
        EscapedPieces(GetListCellText(dialog, ControlResultsList, rowInProgress, 0));
    int room = TerminalColumns() - 1 - DisplayWidth(line);
    if (room > 0) {
        // Cut whole letters and escapes only, from the front: the end of a path tells the most.
        int width = 0;
        for (const std::string& piece : pieces) {
            width += DisplayWidth(piece);
        }
        size_t first = 0;
        for (; first < pieces.size() && width > room; ++first) {
            width -= DisplayWidth(pieces[first]);
        }
        for (size_t i = first; i < pieces.size(); ++i) {
            line += pieces[i];
        }
    }
    std::fputs(("\r" + line + "\033[K").c_str(), stderr);
    std::fflush(stderr);
    progressShown = true;
}

// A hang-up (the terminal closed) and a quit key are stops too, so that they never leave a
// cut-short file.
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t StopSignalSet() {
    sigset_t stops;
    sigemptyset(&stops);
    for (int signal : stopSignals) {
        sigaddset(&stops, signal);
    }
    return stops;
}

bool StopRequested() { return batchJob.cancelRequested.load(std::memory_order_relaxed); }

// One letter of the reply; false at the end of input or once Ctrl-C came. The stop signals
// are blocked except inside ppoll, so a Ctrl-C between the check and the wait is not lost.
bool ReadReplyLetter(char& letter, const sigset_t& waitMask) {
    for (;;) {
        if (StopRequested()) {
            return false;
        }
        pollfd input{STDIN_FILENO, POLLIN, 0};
        int ready = ppoll(&input, 1, nullptr, &waitMask);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0) {
            return false;
        }
        return read(STDIN_FILENO, &letter, 1) == 1;
    }
}

// One answer from the terminal; Cancel at the end of input or when Ctrl-C came meanwhile.
DialogAnswer AskOnTerminal(const std::string& oggPath) {
    sigset_t stops = StopSignalSet();
    sigset_t waitMask;
    pthread_sigmask(SIG_BLOCK, &stops, &waitMask);
    DialogAnswer answer = DialogAnswer::None;
    while (answer == DialogAnswer::None) {
        std::fprintf(stderr, "Overwrite? %s [Y/n/c] ", EscapedForTerminal(oggPath).c_str());
        std::fflush(stderr);
        std::string reply;
        char letter = '\0';
        bool complete = false;
        while (ReadReplyLetter(letter, waitMask)) {
            if (letter == '\n') {
                complete = true;
                break;
            }
            reply += letter;
        }
        if (!complete) {
            std::fputc('\n', stderr);
            answer = DialogAnswer::Cancel;
            break;
        }
        while (!reply.empty() && (reply.back() == '\r' || reply.back() == ' ')) {
            reply.pop_back();
        }
        // Enter alone takes the default button, Yes, as in the window.
        if (reply.empty() || reply == "y" || reply == "Y" || reply == "yes") {
            answer = DialogAnswer::Yes;
        } else if (reply == "n" || reply == "N" || reply == "no") {
            answer = DialogAnswer::No;
        } else if (reply == "c" || reply == "C" || reply == "cancel") {
            answer = DialogAnswer::Cancel;
        }
    }
    pthread_sigmask(SIG_SETMASK, &waitMask, nullptr);
    return answer;
}

DialogAnswer AnswerMessageBox(const std::string& text, const std::string& caption,
                              MessageButtons buttons, MessageIcon) {
    if (buttons != MessageButtons::YesNoCancel) {
        return DialogAnswer::Ok;  // the completion notice, printed at the end
    }
    ClearProgressLine();
    if (caption != "Overwrite?" || !stdinIsTerminal) {
        // Nothing is overwritten unasked.
        std::fprintf(stderr, "Overwrite? %s: no terminal to ask, cancelled\n",
                     EscapedForTerminal(text).c_str());
        return DialogAnswer::Cancel;
    }
    return AskOnTerminal(text);
}

void RunJobThenEnd() {
    if (jobCount > 1) {
        RunParallelBatchJob(jobCount);
    } else {
        RunBatchJob();
    }
    EndModalDialog(batchJob.dialog, ExitOk);
}

// What the drop handler does for one dropped path, then the worker.
bool DropProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Timer) {
        DrawProgress(dialog);
        return true;
    }
    if (event.message != DialogMessage::Init) {
        return false;
    }
    batchJob.dialog = dialog;
    SetupResultsList(dialog);
    if (jobCount > 1) {
        SetHeadlessDialogObserver(dialog, WatchParallelJob);
    } else {
        SetHeadlessDialogObserver(dialog, WatchJob);
    }
    SetHeadlessDialogAnswerer(dialog, AnswerMessageBox);
    if (stderrIsTerminal) {
        SetDialogTimer(dialog, progressTimerId, progressPeriodMs);
    }

    AcceptDroppedFiles(dialog, false);
    EnableControl(dialog, ControlConfig, false);
    DeleteAllListRows(dialog, ControlResultsList);
    SetControlText(dialog, ControlDropped, droppedPath);
    SetControlText(dialog, ControlCloseStop, "Stop");
    batchJob.cancelRequested.store(false, std::memory_order_relaxed);
    batchJob.busy.store(true, std::memory_order_relaxed);
    SetEncoderQuality(currentConfig.quality);

    // Ctrl-C is for this thread, which can break off a question; the worker never sees it.
    sigset_t stops = StopSignalSet();
    sigset_t previous;
    pthread_sigmask(SIG_BLOCK, &stops, &previous);
    bool started = StartWorkerThread(RunJobThenEnd);
    pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    if (!started) {
        std::fputs("velmorandquist-cli: can not begin thread.\n", stderr);
        EndModalDialog(dialog, ExitFailed);
    }
    return true;
}

bool ParseQuality(const std::string& text, float& quality) {
    char* end = nullptr;
    errno = 0;
    double value = std::strtod(text.c_str(), &end);
    if (text.empty() || end == text.c_str() || *end != '\0' || errno != 0) {
        return false;
    }
    for (const QualityChoice& choice : QualityTable) {
        if (static_cast<float>(value) == choice.value) {
            quality = choice.value;
            return true;
        }
    }
    return false;
}

bool ParsePolicy(const std::string& text, int32_t& policy) {
    for (int32_t value = 0; value < 3; ++value) {
        std::string lower = ExistingOggPolicyLabels[value];
        lower[0] = static_cast<char>(lower[0] - 'A' + 'a');  // the labels are capitalised words
        if (text == lower) {
            policy = value;
            return true;
        }
    }
    return false;
}

bool ParseJobs(const std::string& text, int& jobs) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos ||
        text.size() > 4) {
        return false;
    }
    jobs = std::stoi(text);
    return jobs >= 1 && jobs <= maxJobs;
}

int UsageError(const char* problem, const std::string& detail) {
    std::fprintf(stderr, "velmorandquist-cli: %s%s\nTry 'velmorandquist-cli --help'.\n", problem,
                 EscapedForTerminal(detail).c_str());
    return ExitUsage;
}

// What the walk passed over, each with the system's reason; false when it passed over nothing.
bool NameUnreadEntries() {
    for (const UnreadEntry& entry : batchJob.unreadEntries) {
        std::fprintf(stderr, "velmorandquist-cli: cannot read %s%s: %s\n",
                     entry.isFolder ? "folder " : "", EscapedForTerminal(entry.path).c_str(),
                     std::strerror(entry.error));
    }
    return !batchJob.unreadEntries.empty();
}

std::string CounterText(const HeadlessDialogState& state, int id) {
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? control->text : std::string();
}

}  // namespace

int main(int argc, char** argv) {
    // Only the character classes: the numbers keep their "." whatever the user's locale.
    std::setlocale(LC_CTYPE, "C.UTF-8");

    bool haveQuality = false;
    bool havePolicy = false;
    bool havePlay = false;
    bool haveJobs = false;
    int32_t playKind = PreviewWav;
    float quality = 0.0f;
    int32_t policy = 0;
    std::vector<std::string> paths;
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        std::string argument = argv[i];
        if (optionsEnded || argument.empty() || argument[0] != '-' || argument == "-") {
            paths.push_back(argument);
            continue;
        }
        if (argument == "--") {
            optionsEnded = true;
            continue;
        }
        if (argument == "--help" || argument == "-h") {
            std::fputs(usageText, stdout);
            return ExitOk;
        }
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        size_t equals = argument.find('=');
        if (equals != std::string::npos) {
            name = argument.substr(0, equals);
            value = argument.substr(equals + 1);
            hasValue = true;
        }
        if (name != "--quality" && name != "--existing" && name != "--play" && name != "--jobs") {
            return UsageError("unknown option ", argument);
        }
        if (!hasValue) {
            if (i + 1 >= argc) {
                return UsageError("missing value after ", name);
            }
            value = argv[++i];
        }
        if (name == "--play") {
            if (value != "wav" && value != "ogg") {
                return UsageError("--play takes wav or ogg, not ", value);
            }
            playKind = value == "ogg" ? PreviewOgg : PreviewWav;
            havePlay = true;
        } else if (name == "--jobs") {
            if (!ParseJobs(value, jobCount)) {
                return UsageError("--jobs takes a number from 1 to 1024, not ", value);
            }
            haveJobs = true;
        } else if (name == "--quality") {
            if (!ParseQuality(value, quality)) {
                return UsageError("the quality must be one of 0.1, 0.2, ... 1.0, not ", value);
            }
            haveQuality = true;
        } else {
            if (!ParsePolicy(value, policy)) {
                return UsageError("--existing takes overwrite, skip or ask, not ", value);
            }
            havePolicy = true;
        }
    }
    if (paths.size() != 1) {
        return UsageError(paths.empty() ? "no PATH given" : "only one PATH, please", "");
    }
    if (havePlay) {
        if (haveQuality || havePolicy || haveJobs) {
            return UsageError("--play takes no --quality, --existing or --jobs", "");
        }
        return RunPlayer(playKind, paths[0]);
    }
    if (!haveJobs) {
        jobCount = AvailableCpuCount();
    }
    droppedPath = paths[0];
    // The window takes the path of a folder without a trailing separator.
    while (droppedPath.size() > 1 && droppedPath.back() == '/') {
        droppedPath.pop_back();
    }

    // The window's own settings, wherever it keeps them.
    dataFolder = ChooseDataFolder(GetExecutableFolder());
    LoadConfigMain(currentConfig);
    if (haveQuality) {
        currentConfig.quality = quality;
    }
    if (havePolicy) {
        currentConfig.existingOggPolicy = policy;
    }

    stderrIsTerminal = isatty(STDERR_FILENO) == 1;
    stdinIsTerminal = isatty(STDIN_FILENO) == 1;

    struct sigaction stop {};
    stop.sa_handler = HandleStopSignal;
    sigemptyset(&stop.sa_mask);
    stop.sa_flags = 0;
    for (int signal : stopSignals) {
        sigaction(signal, &stop, nullptr);
    }

    SetHeadlessRealTimeTimers(stderrIsTerminal);
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    if (dropTemplate == nullptr) {
        std::fputs("velmorandquist-cli: no drop window template\n", stderr);
        return ExitFailed;
    }
    int result = RunModalDialog(HeadlessDialogBackend(), *dropTemplate, nullptr, DropProc, 0);
    ClearProgressLine();
    if (result != ExitOk) {
        return ExitFailed;
    }
    const bool passedOver = NameUnreadEntries();

    HeadlessDialogState state = GetHeadlessDialogState(batchJob.dialog);
    std::printf("Find %s  Ok %s  Skip %s  Error %s\n",
                CounterText(state, ControlFindCount).c_str(),
                CounterText(state, ControlOkCount).c_str(),
                CounterText(state, ControlSkipCount).c_str(),
                CounterText(state, ControlErrorCount).c_str());
    bool completed = false;
    for (const HeadlessMessageBox& box : state.messageBoxes) {
        completed = completed || (box.text == "Completed." && box.caption == "wav -> ogg");
    }
    if (completed) {
        std::puts("Completed.");
    }
    std::fflush(stdout);

    if (batchJob.cancelRequested.load(std::memory_order_relaxed)) {
        return ExitStopped;
    }
    if (!completed) {
        // The only other way a job ends: the one file given could not be collected.
        std::fprintf(stderr, "velmorandquist-cli: %s: empty or unreadable, nothing converted\n",
                     EscapedForTerminal(droppedPath).c_str());
        return ExitFailed;
    }
    // A tree converted only in part must not pass for a whole one.
    return CounterText(state, ControlErrorCount) == "0" && !passedOver ? ExitOk : ExitFailed;
}
