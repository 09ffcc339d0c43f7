// The window's side of the batch benchmarks.
//   window_bench make-wavs FOLDER COUNT
//       COUNT tiny WAV files (10 ms, 8 kHz, 16-bit mono noise) named s00000.wav ... in FOLDER.
//   window_bench drop PROGRAM FOLDER COUNT [QUALITY [JOBS]]
//       Starts an Xvfb of its own, runs PROGRAM (the real window, from a copy in a folder of
//       its own so that its settings stay there, with QUALITY in them, 0.1 by default; with
//       --jobs JOBS when given, else on its default workers), drops FOLDER onto it from
//       another X client and waits for the "Completed." box. Prints the seconds from the drop
//       to the box, the window's CPU seconds meanwhile and its peak memory in KiB; fails
//       unless COUNT .ogg files were written.
//   window_bench respond FOLDER [STOP_MS] [x] [--jobs=N]
//       The window itself, on N workers (by default the CPUs this process may run on, as
//       the program's own default), in this process on the Qt backend of QT_QPA_PLATFORM,
//       or with x on an Xvfb of its own through Qt's xcb platform: drops FOLDER,
//       presses Stop STOP_MS (3000 by default) after the drop, and tells how late the 100 ms
//       progress timer ticked meanwhile and how long the Stop took to end the job (until the
//       job cleared busy, and until the window was idle again), and how often the results
//       list was painted meanwhile (the window's pace: about once per 40 ms).
//   window_bench calls [COUNT]
//       The cost of one window operation made from a worker, on the Qt backend of whatever
//       platform QT_QPA_PLATFORM names (offscreen, or xcb with DISPLAY set): COUNT counters,
//       COUNT cell texts and COUNT cell reads, then the results list's own sequence for COUNT
//       sources, each with its median and mean time per call in microseconds, and "all in":
//       the time of all of them up to the last one carried out, per call.

#include "app/drop_window.h"
#include "app/job_count.h"
#include "app/results_list.h"
#include "batch/batch_job.h"
#include "batch/job_runner.h"
#include "platform/dialog.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "platform/worker_thread.h"
#include "preview/sound_stream.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "tests/support/x/xvfb_session.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QObject>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <signal.h>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// ---- make-wavs

void PutU16(std::string& bytes, uint32_t value) {
    bytes.push_back(static_cast<char>(value & 0xFF));
    bytes.push_back(static_cast<char>((value >> 8) & 0xFF));
}

void PutU32(std::string& bytes, uint32_t value) {
    PutU16(bytes, value & 0xFFFF);
    PutU16(bytes, value >> 16);
}

std::string TinyWav(uint32_t& noise) {
    constexpr uint32_t rate = 8000;
    constexpr uint32_t frames = rate / 100;
    std::string bytes = "RIFF";
    PutU32(bytes, 36 + frames * 2);
    bytes += "WAVEfmt ";
    PutU32(bytes, 16);
    PutU16(bytes, 1);
    PutU16(bytes, 1);
    PutU32(bytes, rate);
    PutU32(bytes, rate * 2);
    PutU16(bytes, 2);
    PutU16(bytes, 16);
    bytes += "data";
    PutU32(bytes, frames * 2);
    for (uint32_t i = 0; i < frames; ++i) {
        noise = noise * 1664525u + 1013904223u;
        PutU16(bytes, (noise >> 16) & 0x3FFF);  // a quarter of full scale
    }
    return bytes;
}

int MakeWavs(const std::string& folder, int count) {
    std::filesystem::create_directories(folder);
    uint32_t noise = 0x9E3779B9u;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/s%05d.wav", i);
        std::ofstream file(folder + name, std::ios::binary);
        file << TinyWav(noise);
        if (!file) {
            std::fprintf(stderr, "window_bench: cannot write %s%s\n", folder.c_str(), name);
            return 1;
        }
    }
    return 0;
}

// ---- drop

struct TitleAtoms {
    Atom netWmName;
    Atom utf8String;
};

std::string WindowTitle(Display* display, const TitleAtoms& atoms, Window window) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string title;
    if (XGetWindowProperty(display, window, atoms.netWmName, 0, 1024, False, atoms.utf8String,
                           &type, &format, &count, &after, &data) == Success &&
        data != nullptr && format == 8) {
        title.assign(reinterpret_cast<const char*>(data), count);
    }
    if (data != nullptr) {
        XFree(data);
    }
    if (title.empty()) {
        char* name = nullptr;
        if (XFetchName(display, window, &name) && name != nullptr) {
            title = name;
            XFree(name);
        }
    }
    return title;
}

int IgnoreXError(Display*, XErrorEvent*) { return 0; }

// Waits for a top-level window titled title to be mapped; the time it was seen, or false.
bool WaitForMappedWindow(Display* display, const TitleAtoms& atoms, const std::string& title,
                         int timeoutMs, Clock::time_point& seen) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    const int fd = ConnectionNumber(display);
    while (Clock::now() < deadline) {
        while (XPending(display) > 0) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == MapNotify &&
                WindowTitle(display, atoms, event.xmap.window) == title) {
                seen = Clock::now();
                return true;
            }
        }
        fd_set readable;
        FD_ZERO(&readable);
        FD_SET(fd, &readable);
        timeval wait{0, 20000};
        select(fd + 1, &readable, nullptr, nullptr, &wait);
    }
    return false;
}

int CountOggFiles(const std::string& folder) {
    int count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        count += entry.path().extension() == ".ogg";
    }
    return count;
}

// User and system time of a process so far, in seconds.
double ProcessCpuSeconds(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::vector<std::string> fields;
    size_t at = close + 2;
    while (at < text.size()) {
        const size_t end = text.find(' ', at);
        fields.push_back(text.substr(at, end - at));
        if (end == std::string::npos) {
            break;
        }
        at = end + 1;
    }
    // Fields 14 and 15 of the whole line; the list starts at field 3.
    if (fields.size() < 13) {
        return 0;
    }
    const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
    return (std::stod(fields[11]) + std::stod(fields[12])) / ticks;
}

// The most resident memory the process has had so far, in KiB; 0 when it cannot be read.
long PeakMemoryKib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) {
            return std::atol(line.c_str() + 6);
        }
    }
    return 0;
}

// The program copied into a folder of its own, with the quality in its settings.
bool PrepareProgram(const std::string& program, const std::string& bin, float quality,
                    std::string& copy) {
    std::filesystem::create_directories(bin + "/data");
    copy = bin + "/velmorandquist";
    std::error_code error;
    std::filesystem::copy_file(program, copy, std::filesystem::copy_options::overwrite_existing,
                               error);
    if (error || chmod(copy.c_str(), 0755) != 0) {
        return false;
    }
    dataFolder = bin + "/data";
    return SaveConfigMain(ConfigMain{quality, ExistingOggPolicy::Overwrite});
}

int Drop(const std::string& program, const std::string& folder, int count, float quality,
         int jobs) {
    XvfbServer server;
    std::string error;
    if (!StartXvfb(server, error)) {
        std::fprintf(stderr, "window_bench: %s\n", error.c_str());
        return 1;
    }
    char pattern[] = "/tmp/vq_window_bench_XXXXXX";
    const std::string bin = mkdtemp(pattern) != nullptr ? pattern : "";
    std::string copy;
    int status = 1;
    Display* display = XOpenDisplay(server.display.c_str());
    if (bin.empty() || display == nullptr || !PrepareProgram(program, bin, quality, copy)) {
        std::fprintf(stderr, "window_bench: cannot prepare the program or the display\n");
    } else {
        XSetErrorHandler(IgnoreXError);
        XSelectInput(display, DefaultRootWindow(display), SubstructureNotifyMask);
        const TitleAtoms atoms{XInternAtom(display, "_NET_WM_NAME", False),
                               XInternAtom(display, "UTF8_STRING", False)};
        std::vector<std::string> environment = XvfbEnvironment(server);
        environment.push_back("SDL_AUDIODRIVER=dummy");  // no "Error: Streaming" in the way
        environment.push_back("XDG_RUNTIME_DIR=" + bin);  // made private by mkdtemp
        ChildProcess window;
        Clock::time_point shown;
        std::vector<std::string> command = {copy};
        if (jobs > 0) {
            command.insert(command.end(), {"--jobs", std::to_string(jobs)});
        }
        if (!StartChild(command, environment, window) ||
            !WaitForMappedWindow(display, atoms, "Velmorandquist", 15000, shown)) {
            std::fprintf(stderr, "window_bench: the window did not appear\n");
        } else {
            // Let the first paint and the start of the sound output settle.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            const double cpuBefore = ProcessCpuSeconds(window.pid);
            DropOutcome outcome;
            const Clock::time_point start = Clock::now();
            std::thread source([&] {
                outcome = DropPathOnTitledWindow(server, "Velmorandquist", folder);
            });
            Clock::time_point done;
            const bool completed =
                WaitForMappedWindow(display, atoms, "wav -> ogg", 600000, done);
            const double cpu = ProcessCpuSeconds(window.pid) - cpuBefore;
            const long peakKib = PeakMemoryKib(window.pid);
            source.join();
            const int written = CountOggFiles(folder);
            if (outcome.verdict != DropVerdict::Accepted) {
                std::fprintf(stderr, "window_bench: drop %s\n", outcome.report.c_str());
            } else if (!completed || written != count) {
                std::fprintf(stderr, "window_bench: %s, %d of %d files written\n",
                             completed ? "completed" : "no \"Completed.\" box", written, count);
            } else {
                std::printf("seconds %.3f cpu %.3f peak_kib %ld\n",
                            std::chrono::duration<double>(done - start).count(), cpu, peakKib);
                status = 0;
            }
        }
        if (window.pid > 0) {
            kill(window.pid, SIGTERM);
            FinishChild(window, 5000);
        }
    }
    if (display != nullptr) {
        XCloseDisplay(display);
    }
    StopXvfb(server);
    if (!bin.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(bin, ignored);
    }
    return status;
}

// ---- calls

DialogWindow* benchDialog = nullptr;
ResultsList benchList;
int callCount = 5000;

struct CallTimes {
    const char* what;
    std::vector<double> micros;
    double totalSeconds = 0;  // with the wait for the last call to be carried out
};
std::vector<CallTimes> callTimes;

template <class Call>
void TimeCalls(const char* what, int count, Call call) {
    CallTimes times{what, {}};
    times.micros.reserve(static_cast<size_t>(count));
    const Clock::time_point sectionStart = Clock::now();
    for (int i = 0; i < count; ++i) {
        const Clock::time_point start = Clock::now();
        call(i);
        times.micros.push_back(SecondsSince(start) * 1e6);
    }
    // A call that returns a value waits for everything before it.
    GetListRowCount(benchDialog, ControlResultsList);
    times.totalSeconds = SecondsSince(sectionStart);
    callTimes.push_back(std::move(times));
}

void RunCalls() {
    DialogWindow* dialog = benchDialog;
    TimeCalls("SetControlNumber", callCount,
              [&](int i) { SetControlNumber(dialog, ControlOkCount, static_cast<unsigned>(i)); });
    TimeCalls("AddResultsRow", callCount, [](int) { AddResultsRow(benchList, "sub/s00000.wav", 204); });
    TimeCalls("SetListCellText", callCount, [&](int i) {
        SetListCellText(dialog, ControlResultsList, i, 5, "<-");
    });
    TimeCalls("GetListCellText", callCount,
              [&](int i) { GetListCellText(dialog, ControlResultsList, i, 4); });
    // What the job does for each source once it is read and encoded.
    TimeCalls("one source's calls", callCount, [&](int i) {
        MarkResultsRowBusy(benchList, i);
        SetResultsRowFormat(benchList, i, 1, 16, 8000);
        SetResultsRowOutcome(benchList, i, 3900);
        SetControlNumber(dialog, ControlOkCount, static_cast<unsigned>(i + 1));
    });
    EndModalDialog(dialog, 0);
}

bool CallsProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Init) {
        benchDialog = dialog;
        SetDialogTitle(dialog, "Velmorandquist");
        benchList = SetupResultsList(dialog);
        if (!StartWorkerThread(RunCalls)) {
            EndModalDialog(dialog, 1);
        }
    }
    return true;
}

int Calls() {
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    const Clock::time_point start = Clock::now();
    if (dropTemplate == nullptr ||
        RunModalDialog(QtDialogBackend(), *dropTemplate, nullptr, CallsProc, 0) != 0) {
        std::fprintf(stderr, "window_bench: the dialog did not run\n");
        return 1;
    }
    std::printf("%d calls each on %s, %.3f s in all\n", callCount,
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default",
                SecondsSince(start));
    std::printf("  %-20s %10s %10s %10s\n", "per call, us", "median", "mean", "all in");
    for (CallTimes& times : callTimes) {
        std::vector<double> sorted = times.micros;
        std::sort(sorted.begin(), sorted.end());
        double sum = 0;
        for (double value : sorted) {
            sum += value;
        }
        const double count = static_cast<double>(sorted.size());
        std::printf("  %-20s %10.2f %10.2f %10.2f\n", times.what, sorted[sorted.size() / 2],
                    sum / count, times.totalSeconds * 1e6 / count);
    }
    return 0;
}

// ---- respond

constexpr int DriverTimerId = 7;  // the window's own timer is ProgressTimerId

struct Responsiveness {
    std::string folder;
    int stopAfterMs = 3000;
    int step = 0;
    Clock::time_point dropped;
    Clock::time_point stopPressed;
    std::vector<Clock::time_point> ticks;  // of the progress timer, from the drop to the Stop
    std::vector<Clock::time_point> paints;  // of the results list, from the drop to the Stop
    std::atomic<bool> stopSeen{false};
    std::atomic<int64_t> busyClearedNs{0};  // after the Stop, by the clock of Clock
    double idleSeconds = 0;
};
Responsiveness responsiveness;

// Sees busy clear at a tenth of a millisecond, off the window's thread.
void WatchBusy() {
    while (!responsiveness.stopSeen.load()) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    while (batchJob.busy.load(std::memory_order_relaxed)) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    responsiveness.busyClearedNs = Clock::now().time_since_epoch().count();
}

void DriveWindow(DialogWindow* dialog) {
    Responsiveness& r = responsiveness;
    switch (r.step) {
    case 0:
        r.dropped = Clock::now();
        HandleDroppedFiles(dialog, {r.folder});
        r.step = 1;
        return;
    case 1: {
        if (Clock::now() - r.dropped < std::chrono::milliseconds(r.stopAfterMs)) {
            return;
        }
        r.stopPressed = Clock::now();
        r.stopSeen = true;
        DialogEvent stop;
        stop.message = DialogMessage::Command;
        stop.id = ControlCloseStop;  // as the button's click hands it over
        DropDialogProc(dialog, stop);
        r.step = 2;
        return;
    }
    default:
        if (!batchJob.busy.load() && IsControlEnabled(dialog, ControlConfig)) {
            r.idleSeconds = SecondsSince(r.stopPressed);
            EndModalDialog(dialog, 0);
        }
        return;
    }
}

// Notes when the results list is painted while the job runs.
class ListPaintClock final : public QObject {
public:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && responsiveness.step == 1) {
            responsiveness.paints.push_back(Clock::now());
        }
        return QObject::eventFilter(watched, event);
    }
};

bool RespondProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message == DialogMessage::Timer && event.id == DriverTimerId) {
        DriveWindow(dialog);
        return true;
    }
    if (event.message == DialogMessage::Timer && responsiveness.step == 1) {
        responsiveness.ticks.push_back(Clock::now());
    }
    const bool handled = DropDialogProc(dialog, event);
    if (event.message == DialogMessage::Init) {
        SetDialogTimer(dialog, DriverTimerId, 10);
        auto* list = static_cast<QAbstractScrollArea*>(QtControlWidget(dialog, ControlResultsList));
        // Owned by the viewport, so it goes with the window.
        auto* clock = new ListPaintClock;
        clock->setParent(list->viewport());
        list->viewport()->installEventFilter(clock);
    }
    return handled;
}

int Respond(const std::string& folder, int stopAfterMs, int jobs) {
    responsiveness.folder = folder;
    responsiveness.stopAfterMs = stopAfterMs;
    // Kept for the process: the job's worker may still be returning once the window ends.
    static DropWindow window;
    window.instance.soundBackend = &HeadlessSoundBackend();  // nothing is played
    window.instance.jobs = jobs;
    const DialogTemplate* dropTemplate = FindDialogTemplate(DropDialogName);
    std::thread watcher(WatchBusy);
    if (dropTemplate != nullptr) {
        RunModalDialog(QtDialogBackend(), *dropTemplate, nullptr, RespondProc,
                       reinterpret_cast<intptr_t>(&window));
    }
    responsiveness.stopSeen = true;
    watcher.join();
    ShutdownSoundStream();
    Responsiveness& r = responsiveness;
    if (r.step != 2 || r.ticks.size() < 2) {
        std::fprintf(stderr, "window_bench: the job ended before the Stop, or never ran\n");
        return 1;
    }
    std::vector<double> late;
    for (size_t i = 1; i < r.ticks.size(); ++i) {
        late.push_back(std::chrono::duration<double, std::milli>(r.ticks[i] - r.ticks[i - 1])
                           .count() -
                       ProgressPeriodMs);
    }
    std::sort(late.begin(), late.end());
    const double busyCleared =
        static_cast<double>(r.busyClearedNs.load() - r.stopPressed.time_since_epoch().count()) /
        1e6;
    std::printf("%s, %d workers: %zu ticks of the 100 ms timer during the job, late by median "
                "%.1f ms, 90th percentile %.1f ms, at most %.1f ms\n",
                std::getenv("QT_QPA_PLATFORM") ? std::getenv("QT_QPA_PLATFORM") : "default", jobs,
                r.ticks.size(), late[late.size() / 2], late[late.size() * 9 / 10], late.back());
    std::printf("Stop: busy clear after %.1f ms, window idle after %.1f ms (looked at every "
                "10 ms)\n",
                busyCleared, r.idleSeconds * 1e3);
    if (r.paints.size() >= 2) {
        std::vector<double> gaps;
        for (size_t i = 1; i < r.paints.size(); ++i) {
            gaps.push_back(
                std::chrono::duration<double, std::milli>(r.paints[i] - r.paints[i - 1]).count());
        }
        std::sort(gaps.begin(), gaps.end());
        const double spanMs =
            std::chrono::duration<double, std::milli>(r.paints.back() - r.paints.front()).count();
        std::printf("list painted %zu times during the job, %.1f a second; between paints "
                    "median %.1f ms, 90th percentile %.1f ms, at most %.1f ms\n",
                    r.paints.size(), (r.paints.size() - 1) * 1e3 / spanMs, gaps[gaps.size() / 2],
                    gaps[gaps.size() * 9 / 10], gaps.back());
    } else {
        std::printf("list painted %zu times during the job\n", r.paints.size());
    }
    return 0;
}

int Usage() {
    std::fprintf(stderr,
                 "usage: window_bench make-wavs FOLDER COUNT\n"
                 "       window_bench drop PROGRAM FOLDER COUNT [QUALITY [JOBS]]\n"
                 "       window_bench respond FOLDER [STOP_MS] [x] [--jobs=N]\n"
                 "       window_bench calls [COUNT]\n");
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "make-wavs" && argc == 4) {
        return MakeWavs(argv[2], std::atoi(argv[3]));
    }
    if (mode == "drop" && argc >= 5 && argc <= 7) {
        const float quality = argc >= 6 ? std::strtof(argv[5], nullptr) : 0.1f;
        const int jobs = argc == 7 ? std::atoi(argv[6]) : 0;
        return Drop(std::filesystem::absolute(argv[2]), std::filesystem::absolute(argv[3]),
                    std::atoi(argv[4]), quality, jobs);
    }
    if (mode == "respond" && argc >= 3 && argc <= 6) {
        const std::string folder = std::filesystem::absolute(argv[2]);
        int stopAfterMs = 3000;
        bool onX = false;
        int jobs = AvailableCpuCount();
        for (int i = 3; i < argc; ++i) {
            const std::string argument = argv[i];
            if (argument == "x") {
                onX = true;
            } else if (argument.rfind("--jobs=", 0) == 0) {
                jobs = std::clamp(std::atoi(argument.c_str() + 7), 1, MaxWorkers);
            } else {
                stopAfterMs = std::atoi(argument.c_str());
            }
        }
        if (!onX) {
            return Respond(folder, stopAfterMs, jobs);
        }
        XvfbServer server;
        std::string error;
        if (!StartXvfb(server, error)) {
            std::fprintf(stderr, "window_bench: %s\n", error.c_str());
            return 1;
        }
        for (const std::string& assignment : XvfbEnvironment(server)) {
            const size_t equals = assignment.find('=');
            setenv(assignment.substr(0, equals).c_str(), assignment.substr(equals + 1).c_str(), 1);
        }
        const int status = Respond(folder, stopAfterMs, jobs);
        StopXvfb(server);
        return status;
    }
    if (mode == "calls" && argc <= 3) {
        if (argc == 3) {
            callCount = std::max(1, std::atoi(argv[2]));
        }
        return Calls();
    }
    return Usage();
}
