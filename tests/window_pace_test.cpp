// A job streaming into the window: its changes come in the order they always came, on the
// headless and the Qt backends, although most of them no longer make the worker wait; the end
// of the job shows in the order the window relies on; and the Qt window paints at its own pace.

#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "app/results_list.h"
#include "platform/dialog.h"
#include "platform/dialog_backend.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "platform/worker_thread.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

constexpr int Counters[] = {ControlFindCount, ControlOkCount, ControlSkipCount, ControlErrorCount};

class WindowPaceTest : public testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        snd = root + "/snd";
        ASSERT_EQ(mkdir(bin.c_str(), 0755), 0);
        ASSERT_EQ(mkdir((bin + "/data").c_str(), 0755), 0);  // the settings stay here
        ASSERT_EQ(mkdir(snd.c_str(), 0755), 0);
    }
    void TearDown() override {
        SetHeadlessObserver({});
        SetHeadlessCallsWait(false);
        std::error_code ignored;
        std::filesystem::remove_all(root, ignored);
    }

    // Sources of every outcome: converted, one in a subfolder, one that is no WAV file.
    void MakeSources(int count) {
        ASSERT_EQ(mkdir((snd + "/sub").c_str(), 0755), 0);
        for (int i = 0; i < count; ++i) {
            const std::string name = (i % 4 == 3 ? "/sub/s" : "/s") + std::to_string(i) + ".wav";
            ASSERT_TRUE(fixture::WriteFileBytes(
                snd + name, fixture::MakeSmallWav(1, 16, 8000, static_cast<uint32_t>(i))));
        }
        ASSERT_TRUE(fixture::WriteFileBytes(snd + "/notes.wav", fixture::TextBytes("not a sound")));
    }

    void RemoveOggFiles() {
        for (const auto& entry : std::filesystem::recursive_directory_iterator(snd)) {
            if (entry.path().extension() == ".ogg") {
                std::filesystem::remove(entry.path());
            }
        }
    }

    std::string root, bin, snd;
};

// ---- The order of the changes

// One change as the window's thread saw it, with what the control showed right then.
struct SeenChange {
    HeadlessOperation operation;
    int id, row, subItem;
    std::string shown;

    bool operator==(const SeenChange&) const = default;
};

void PrintTo(const SeenChange& change, std::ostream* os) {
    *os << "{op " << static_cast<int>(change.operation) << ", id " << change.id << ", row "
        << change.row << ", sub-item " << change.subItem << ", \"" << change.shown << "\"}";
}

std::string Shown(DialogWindow* dialog, const HeadlessChange& change) {
    switch (change.operation) {
    case HeadlessOperation::ControlText:
        return GetControlText(dialog, change.id);
    case HeadlessOperation::ListCellText:
        return GetListCellText(dialog, change.id, change.row, change.subItem);
    case HeadlessOperation::ControlEnabled:
        return IsControlEnabled(dialog, change.id) ? "enabled" : "disabled";
    default:
        return {};
    }
}

// The window's changes from the drop until it is idle again, as its own thread saw them.
std::vector<SeenChange> WatchOneJob(const std::string& bin, const std::string& folder) {
    std::vector<SeenChange> seen;  // on the window's thread only, until the program has ended
    RunHeadlessProgram(bin, [&](DialogWindow* window) {
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (change.operation != HeadlessOperation::TimerSet &&
                change.operation != HeadlessOperation::TimerKilled) {
                seen.push_back(SeenChange{change.operation, change.id, change.row,
                                          change.subItem, Shown(dialog, change)});
            }
        });
        EXPECT_TRUE(InjectHeadlessDrop(window, {folder}));
        EXPECT_TRUE(WaitForIdle(window));
        SetHeadlessDialogObserver(window, {});
    });
    return seen;
}

// Every cell, counter, caption and enabling of a job comes in the order, and with the texts,
// that it came in when each of them made the worker wait.
TEST_F(WindowPaceTest, TheJobsChangesComeInTheOrderTheyCameWhenEachOneWaited) {
    MakeSources(12);
    SetHeadlessCallsWait(true);
    const std::vector<SeenChange> waited = WatchOneJob(bin, snd);
    SetHeadlessCallsWait(false);
    RemoveOggFiles();
    const std::vector<SeenChange> posted = WatchOneJob(bin, snd);

    // 13 rows of 7 cells, the counters, and the window's own changes around them.
    ASSERT_GT(waited.size(), 13u * 8u);
    EXPECT_EQ(posted, waited);
    EXPECT_TRUE(fixture::IsOggFile(snd + "/s0.ogg"));
    EXPECT_TRUE(fixture::IsOggFile(snd + "/sub/s3.ogg"));
}

// ---- The end of a job, as the window sees it

// What the window's thread reads at one moment.
struct WindowMoment {
    bool busy = false;
    std::string closeStop;
    bool dropsAccepted = false;
    bool configEnabled = false;
    std::vector<std::string> counters;
    std::vector<std::string> outcomes;  // the "ogg size" cell of every row
};

WindowMoment ReadWindow(DialogWindow* window, const DialogBackendCase& backend) {
    WindowMoment moment;
    moment.busy = batchJob.busy.load(std::memory_order_relaxed);
    moment.closeStop = GetControlText(window, ControlCloseStop);
    moment.dropsAccepted = backend.dropsAccepted(window);
    moment.configEnabled = IsControlEnabled(window, ControlConfig);
    for (int id : Counters) {
        moment.counters.push_back(GetControlText(window, id));
    }
    const int rows = GetListRowCount(window, ControlResultsList);
    for (int row = 0; row < rows; ++row) {
        moment.outcomes.push_back(GetListCellText(window, ControlResultsList, row, 5));
    }
    return moment;
}

// Runs the program on the backend, the Qt one with its real widgets; body gets the window on a
// thread of its own once it is open, and the window is closed after it.
void RunProgramOn(const DialogBackendCase& backend, const std::string& bin,
                  const std::function<void(DialogWindow*)>& body) {
    if (&backend == &HeadlessBackendCase()) {
        RunHeadlessProgram(bin, body);
        return;
    }
    ASSERT_TRUE(EnsureQtApplication());
    std::thread driver;
    std::function<void()> waitForWindow = [&] {
        DialogWindow* window = OpenDropDialog();
        if (window == nullptr || QtDialogWidget(window) == nullptr) {
            QTimer::singleShot(5, qApp, waitForWindow);
            return;
        }
        driver = std::thread([&, window] {
            body(window);
            CallOnDialogThread(window, [window] { EndModalDialog(window, 0); });
        });
    };
    QTimer::singleShot(0, qApp, waitForWindow);
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = bin;
    RunDropWindow(instance);
    driver.join();
}

class JobEndTest : public WindowPaceTest,
                   public testing::WithParamInterface<const DialogBackendCase*> {};

// From its own thread, at any moment between the worker's calls, the window sees a job end in
// this order: while busy reads set the job may still change things; once busy reads clear,
// 1034 reads "Close", drops are accepted and every row and counter holds its final text; and
// "Config" is enabled only after that. So a drop can start a job only once the last one is
// wholly over (the window takes a drop when busy is clear and "Config" is enabled).
TEST_P(JobEndTest, BusyReadsClearOnlyOnceCloseDropsAndEveryResultShow) {
    MakeSources(40);
    const DialogBackendCase& backend = *GetParam();
    constexpr int jobs = 6;
    std::vector<WindowMoment> moments;
    std::vector<WindowMoment> finals;
    backend.answerNextMessageBoxes(std::vector<DialogAnswer>(jobs, DialogAnswer::Ok));
    RunProgramOn(backend, bin, [&](DialogWindow* window) {
        for (int job = 0; job < jobs; ++job) {
            ASSERT_TRUE(backend.dropFiles(window, {snd}));
            for (;;) {
                WindowMoment moment;
                CallOnDialogThread(window, [&] { moment = ReadWindow(window, backend); });
                moments.push_back(moment);
                if (!moment.busy && moment.configEnabled) {
                    break;
                }
            }
            finals.push_back(moments.back());
        }
    });
    ASSERT_EQ(finals.size(), static_cast<size_t>(jobs));
    const WindowMoment& last = finals.back();
    EXPECT_EQ(last.counters, (std::vector<std::string>{"41", "40", "0", "1"}));
    EXPECT_EQ(last.closeStop, "Close");
    int clearSeen = 0;
    for (const WindowMoment& moment : moments) {
        if (moment.configEnabled) {
            EXPECT_FALSE(moment.busy) << "Config enabled while busy";
        }
        if (!moment.busy) {
            ++clearSeen;
            EXPECT_EQ(moment.closeStop, "Close");
            EXPECT_TRUE(moment.dropsAccepted);
            EXPECT_EQ(moment.counters, last.counters);
            EXPECT_EQ(moment.outcomes, last.outcomes);
        }
    }
    EXPECT_GE(clearSeen, jobs);
    backend.takeShownMessageBoxes();
}

INSTANTIATE_TEST_SUITE_P(Backends, JobEndTest,
                         testing::Values(&HeadlessBackendCase(), &QtBackendCase()),
                         [](const testing::TestParamInfo<const DialogBackendCase*>& info) {
                             return std::string(info.param->name);
                         });

// ---- The Qt window's pace

// The times at which a widget was painted.
class PaintClock final : public QObject {
public:
    explicit PaintClock(QWidget* watched) { watched->installEventFilter(this); }
    std::vector<Clock::time_point> paints;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            paints.push_back(Clock::now());
        }
        return false;
    }
};

struct Stream {
    DialogWindow* dialog = nullptr;
    ResultsList list;
    int sources = 0;
    std::atomic<int64_t> lastChangeNs{0};
};
Stream stream;

// The results list's part of a job for every source, a source about every millisecond.
void RunStream() {
    for (int i = 0; i < stream.sources; ++i) {
        AddResultsRow(stream.list, "take " + std::to_string(i) + ".wav", 204);
    }
    for (int i = 0; i < stream.sources; ++i) {
        MarkResultsRowBusy(stream.list, i);
        SetResultsRowFormat(stream.list, i, 1, 16, 8000);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        SetResultsRowOutcome(stream.list, i, 100 + i);
        SetControlNumber(stream.dialog, ControlOkCount, static_cast<unsigned>(i + 1));
    }
    stream.lastChangeNs = Clock::now().time_since_epoch().count();
}

// While a worker streams a job's changes into the window, the list and the counters are painted
// at most about once per 40 ms, not once per change; the last state is painted all the same,
// and the rows are all there, in order, with their texts.
TEST_F(WindowPaceTest, OnQtAStreamOfChangesIsPaintedAtTheWindowsPaceAndToItsEnd) {
    ASSERT_TRUE(EnsureQtApplication());
    stream.dialog = nullptr;
    stream.lastChangeNs = 0;
    stream.sources = 250;
    // Outlive the widgets they watch, whose event filters they are.
    std::unique_ptr<PaintClock> listPaints;
    std::unique_ptr<PaintClock> counterPaints;
    Clock::time_point started;
    int rowsShown = 0;
    std::vector<std::string> firstRow, lastRow;
    const DialogProc proc = [](DialogWindow* dialog, const DialogEvent& event) {
        if (event.message == DialogMessage::Init) {
            stream.dialog = dialog;
            stream.list = SetupResultsList(dialog);
        }
        return true;
    };
    std::function<void()> check;
    QTimer::singleShot(0, qApp, [&] {
        DialogWindow* dialog = stream.dialog;
        auto* list = static_cast<QTreeWidget*>(QtControlWidget(dialog, ControlResultsList));
        listPaints = std::make_unique<PaintClock>(list->viewport());
        counterPaints = std::make_unique<PaintClock>(QtControlWidget(dialog, ControlOkCount));
        started = Clock::now();
        ASSERT_TRUE(StartWorkerThread(RunStream));
        check = [&, dialog, list] {
            const int64_t last = stream.lastChangeNs.load();
            // A tenth of a second after the last change, the window has shown it.
            if (last == 0 || Clock::now().time_since_epoch().count() - last < 100'000'000) {
                QTimer::singleShot(10, qApp, check);
                return;
            }
            // The rows held back have joined the list by themselves, in order, with their cells.
            rowsShown = list->topLevelItemCount();
            for (int column = 0; column < 7 && rowsShown > 0; ++column) {
                firstRow.push_back(list->topLevelItem(0)->text(column).toStdString());
                lastRow.push_back(list->topLevelItem(rowsShown - 1)->text(column).toStdString());
            }
            EndModalDialog(dialog, 0);
        };
        check();
    });
    ASSERT_EQ(RunModalDialog(QtDialogBackend(), *FindDialogTemplate(DropDialogName), nullptr, proc,
                             0),
              0);
    ASSERT_NE(listPaints, nullptr);
    const Clock::time_point lastChange{Clock::duration(stream.lastChangeNs.load())};
    for (PaintClock* clock : {listPaints.get(), counterPaints.get()}) {
        ASSERT_FALSE(clock->paints.empty());
        // At most 25 paints a second: one per 40 ms of the stream as this run took it, up to
        // its last paint; on top, the paints that show the window first.
        const double lengthMs =
            std::chrono::duration<double, std::milli>(clock->paints.back() - started).count();
        EXPECT_LE(static_cast<double>(clock->paints.size()), lengthMs / 40 + 3)
            << "painted " << clock->paints.size() << " times in " << lengthMs << " ms";
    }
    // The counter changed last of all, in sight.
    EXPECT_GT(counterPaints->paints.back(), lastChange) << "the last state was never painted";
    EXPECT_EQ(rowsShown, stream.sources);
    EXPECT_EQ(firstRow, (std::vector<std::string>{"take 0.wav", "1", "16", "8000", "0.20",
                                                  "0.10", "48.8"}));
    EXPECT_EQ(lastRow[0], "take " + std::to_string(stream.sources - 1) + ".wav");
    EXPECT_EQ(lastRow[5], "0.34");
}

}  // namespace
