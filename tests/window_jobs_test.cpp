// The window's job on several workers, on the headless backend and on real Qt widgets: the same
// files, rows, counters and boxes as with one source after another, the questions in source
// order, a progress bar that never moves back, Stop and closing during a job; and a drop that
// reaches the window while its Config dialog is open.

#include "app/drop_window.h"
#include "batch/batch_job.h"
#include "platform/dialog.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_sound.h"
#include "platform/qt/qt_dialog.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "tests/support/dialog_test_support.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr int ParallelJobs = 4;
constexpr int ColumnCount = 7;

// Everything of a finished job that the user can see or find on disk.
struct JobResult {
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> counters;
    std::vector<std::string> boxes;  // caption and text of each box, in the order shown
    std::vector<std::pair<std::string, fixture::Bytes>> files;
};

bool IsHeadless(const DialogBackendCase* backend) {
    return &backend->backend() == &HeadlessDialogBackend();
}

// Idle as the user sees it, read through the dialog manager from the test's thread.
bool LooksIdle(DialogWindow* window) {
    return !batchJob.busy.load() && GetControlText(window, ControlCloseStop) == "Close" &&
           IsControlEnabled(window, ControlConfig);
}

// Polls until done answers true; false when the window ended or a minute went by first.
bool WaitUntil(DialogWindow* window, const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done()) {
        if (IsDialogEnded(window) || std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

bool RowTakenUp(DialogWindow* window, int row) {
    return GetListCellText(window, ControlResultsList, row, 5) == "<-";
}

class WindowJobsTest : public ::testing::TestWithParam<const DialogBackendCase*> {
protected:
    void SetUp() override {
        if (!IsHeadless(GetParam())) {
            ASSERT_TRUE(EnsureQtApplication());
        }
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        bin = root + "/bin";
        snd = root + "/snd";
        ASSERT_TRUE(CreateFolder(bin));
        ASSERT_TRUE(CreateFolder(bin + "/data"));
        ASSERT_TRUE(CreateFolder(snd));
        SetHeadlessSoundUnavailable(false);
        // Every box is answered, by default with its default button, so none waits for a user.
        backend()->answerNextMessageBoxes({});
        backend()->takeShownMessageBoxes();
    }

    void TearDown() override {
        backend()->answerNextMessageBoxes({});
        fixture::RemoveFolder(root);
    }

    const DialogBackendCase* backend() const { return GetParam(); }

    // Runs the program on this thread with jobs workers; body drives it from a thread of its
    // own once the window is up, and Esc closes it when body returns. Returns the exit code.
    int RunWindow(int jobs, const std::function<void(DialogWindow*)>& body) {
        std::thread driver;
        auto drive = [this, &body](DialogWindow* window) {
            body(window);
            if (!IsDialogEnded(window)) {
                backend()->pressButton(window, CommandCancel);
            }
        };
        if (IsHeadless(backend())) {
            driver = std::thread([&] {
                DialogWindow* window = WaitForHeadlessDialog(DropDialogName);
                if (window == nullptr) {
                    ADD_FAILURE() << "the drop window did not open";
                    return;
                }
                drive(window);
            });
        } else {
            PollQt(QtWindowOpen, [&] {
                DialogWindow* window = OpenDropDialog();
                driver = std::thread([&, window] { drive(window); });
            });
        }
        AppInstance instance;
        instance.dialogBackend = &backend()->backend();
        instance.soundBackend = &HeadlessSoundBackend();
        instance.executableFolder = bin;
        instance.jobs = jobs;
        int code = RunDropWindow(instance);
        if (driver.joinable()) {
            driver.join();
        }
        return code;
    }

    void File(const std::string& name, const fixture::Bytes& bytes) const {
        ASSERT_TRUE(fixture::WriteFileBytes(snd + "/" + name, bytes)) << name;
    }

    // Sources of uneven lengths and formats, one that is no WAV file, two whose .ogg exists
    // already, and two names (K.wav, K.WAV) that make the same .ogg.
    void MakeTree() const {
        fixture::RemoveFolder(snd);
        for (const char* folder : {"", "/sub", "/sub/deeper"}) {
            ASSERT_TRUE(CreateFolder(snd + folder));
        }
        auto wav = [](uint16_t channels, uint32_t rate, uint16_t bits, uint32_t frames,
                      uint32_t seed) {
            return fixture::MakeWavFile(channels, rate, bits,
                                        fixture::MakeNoise(frames, channels, bits, seed));
        };
        File("a.wav", wav(2, 44100, 16, 30000, 1));
        File("b.wav", wav(1, 22050, 8, 9000, 2));
        File("notes.wav", fixture::TextBytes("not a wav file"));
        File("sub/c.wav", wav(2, 44100, 16, 60000, 3));
        File("sub/c.ogg", fixture::TextBytes("previous c"));
        File("sub/deeper/d.wav", wav(1, 44100, 16, 4000, 4));
        File("e.wav", wav(2, 32000, 8, 20000, 5));
        File("e.ogg", fixture::TextBytes("previous e"));
        File("K.wav", wav(1, 11025, 16, 7000, 6));
        File("K.WAV", wav(2, 11025, 16, 5000, 7));
        File("z.wav", wav(2, 48000, 16, 12000, 8));
    }

    JobResult ReadResult(DialogWindow* window) const {
        JobResult result;
        const int rows = GetListRowCount(window, ControlResultsList);
        for (int row = 0; row < rows; ++row) {
            result.rows.emplace_back();
            for (int column = 0; column < ColumnCount; ++column) {
                result.rows.back().push_back(
                    GetListCellText(window, ControlResultsList, row, column));
            }
        }
        for (int id : {ControlFindCount, ControlOkCount, ControlSkipCount, ControlErrorCount}) {
            result.counters.push_back(GetControlText(window, id));
        }
        for (const ShownMessageBox& box : backend()->takeShownMessageBoxes()) {
            result.boxes.push_back(box.caption + ": " + box.text);
        }
        for (const char* name : {"a", "b", "notes", "sub/c", "sub/deeper/d", "e", "K", "z"}) {
            const std::string ogg = snd + "/" + name + ".ogg";
            result.files.emplace_back(ogg, fixture::ReadFileBytes(ogg));
        }
        return result;
    }

    // The job on a fresh tree with this policy and these answers to its boxes.
    JobResult ConvertTree(int jobs, int32_t policy, const std::vector<DialogAnswer>& answers) {
        MakeTree();
        EXPECT_TRUE(WriteConfigFile(bin + "/data", 0.3f, policy));
        backend()->answerNextMessageBoxes(answers);
        JobResult result;
        EXPECT_EQ(RunWindow(jobs,
                            [&](DialogWindow* window) {
                                ASSERT_TRUE(backend()->dropFiles(window, {snd}));
                                ASSERT_TRUE(WaitUntil(window, [&] { return LooksIdle(window); }));
                                result = ReadResult(window);
                            }),
                  DropWindowExitCode);
        return result;
    }

    std::string root, bin, snd;
};

struct PolicyCase {
    const char* name;
    int32_t policy;
    std::vector<DialogAnswer> answers;
};

// Ask meets three existing .ogg files, K.WAV's made by K.wav in the same job.
const PolicyCase policyCases[] = {
    {"Skip", Skip, {}},
    {"Overwrite", Overwrite, {}},
    {"AskYesNoYes", Ask, {DialogAnswer::Yes, DialogAnswer::No, DialogAnswer::Yes}},
    {"AskNoThenCancel", Ask, {DialogAnswer::No, DialogAnswer::Cancel}},
};

TEST_P(WindowJobsTest, EveryPolicyGivesTheFilesRowsCountersAndBoxesOfOneSourceAfterAnother) {
    for (const PolicyCase& c : policyCases) {
        SCOPED_TRACE(c.name);
        const JobResult one = ConvertTree(1, c.policy, c.answers);
        const JobResult several = ConvertTree(ParallelJobs, c.policy, c.answers);
        ASSERT_EQ(one.rows.size(), 9u);
        EXPECT_EQ(several.rows, one.rows);
        EXPECT_EQ(several.counters, one.counters);
        // The questions in source order, then the notice, as with one worker.
        EXPECT_EQ(several.boxes, one.boxes);
        for (size_t i = 0; i < one.files.size(); ++i) {
            EXPECT_EQ(several.files[i], one.files[i]) << one.files[i].first;
        }
        if (c.policy == Ask) {
            EXPECT_GE(one.boxes.size(), c.answers.size());
        }
    }
}

// On one worker as on several: the share of the whole job's bytes, not of the source in hand.
TEST_P(WindowJobsTest, TheProgressBarFollowsTheBytesEncodedAndNeverMovesBack) {
    for (int i = 0; i < 12; ++i) {
        File("s" + std::to_string(i) + ".wav",
             fixture::MakeWavFile(2, 44100, 16,
                                  fixture::MakeNoise(20000 + 15000 * (i % 4), 2, 16, i)));
    }
    for (int jobs : {1, ParallelJobs}) {
        SCOPED_TRACE(jobs);
        std::vector<int> seen;
        int afterJob = -1;
        backend()->answerNextMessageBoxes({});
        RunWindow(jobs, [&](DialogWindow* window) {
            ASSERT_TRUE(backend()->dropFiles(window, {snd}));
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
            while (!LooksIdle(window) && !IsDialogEnded(window)) {
                ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the job never ended";
                // Only what the bar shows while the job runs: at its end it goes back to 0.
                const bool busyBefore = batchJob.busy.load();
                backend()->fireTimer(window, ProgressTimerId);
                const int position = backend()->progressPosition(window, ControlProgress);
                if (busyBefore && batchJob.busy.load()) {
                    seen.push_back(position);
                }
            }
            backend()->fireTimer(window, ProgressTimerId);
            afterJob = backend()->progressPosition(window, ControlProgress);
        });
        ASSERT_FALSE(seen.empty());
        for (size_t i = 1; i < seen.size(); ++i) {
            ASSERT_GE(seen[i], seen[i - 1]) << "tick " << i;
        }
        EXPECT_LE(seen.back(), 100);
        EXPECT_GT(*std::max_element(seen.begin(), seen.end()), 0) << "the bar never moved";
        EXPECT_EQ(afterJob, 0);  // a finished job shows 0
        backend()->takeShownMessageBoxes();
    }
}

// Five long sources on four workers: Stop once four are taken up.
class StoppedJobTest : public WindowJobsTest {
protected:
    void MakeLongSources() const {
        for (int i = 0; i < 5; ++i) {
            const std::string name = "long" + std::to_string(i);
            File(name + ".wav", fixture::MakeWavFile(2, 44100, 16,
                                                     fixture::MakeNoise(44100 * 20, 2, 16, i)));
            File(name + ".ogg", fixture::TextBytes("previous " + name));
        }
    }

    void ExpectPreviousFilesKept() const {
        for (int i = 0; i < 5; ++i) {
            const std::string name = "long" + std::to_string(i);
            EXPECT_EQ(fixture::ReadFileBytes(snd + "/" + name + ".ogg"),
                      fixture::TextBytes("previous " + name));
        }
        for (const std::string& name : fixture::ListFolder(snd)) {
            EXPECT_NE(name[0], '.') << name;  // no half-made replacement left
        }
    }
};

TEST_P(StoppedJobTest, StopEndsEveryRunningEncodingWithAnErrorAndNoNotice) {
    MakeLongSources();
    ASSERT_TRUE(WriteConfigFile(bin + "/data", 1.0f, Overwrite));
    JobResult result;
    RunWindow(ParallelJobs, [&](DialogWindow* window) {
        ASSERT_TRUE(backend()->dropFiles(window, {snd}));
        ASSERT_TRUE(WaitUntil(window, [&] {
            for (int row = 0; row < ParallelJobs; ++row) {
                if (!RowTakenUp(window, row)) {
                    return false;
                }
            }
            return true;
        }));
        ASSERT_TRUE(backend()->pressButton(window, ControlCloseStop));
        ASSERT_TRUE(WaitUntil(window, [&] { return LooksIdle(window); }));
        result = ReadResult(window);
    });
    ASSERT_EQ(result.rows.size(), 5u);
    for (int row = 0; row < ParallelJobs; ++row) {
        EXPECT_EQ(result.rows[row][5], "error") << row;
    }
    EXPECT_EQ(result.rows[4][5], "");  // never started
    EXPECT_EQ(result.counters, (std::vector<std::string>{"5", "0", "0", "4"}));
    EXPECT_TRUE(result.boxes.empty());
    ExpectPreviousFilesKept();
}

TEST_P(StoppedJobTest, ClosingDuringAJobStopsItAndWaitsForEveryWorker) {
    MakeLongSources();
    ASSERT_TRUE(WriteConfigFile(bin + "/data", 1.0f, Overwrite));
    const int code = RunWindow(ParallelJobs, [&](DialogWindow* window) {
        ASSERT_TRUE(backend()->dropFiles(window, {snd}));
        ASSERT_TRUE(WaitUntil(window, [&] { return RowTakenUp(window, ParallelJobs - 1); }));
        // Esc, and the close box, which the dialog manager turns into the same command.
        ASSERT_TRUE(backend()->pressButton(window, CommandCancel));
    });
    EXPECT_EQ(code, DropWindowExitCode);
    // Every worker had ended before the program did: the job's last steps ran.
    EXPECT_FALSE(batchJob.busy.load());
    EXPECT_TRUE(batchJob.byWorker.sourcePaths.empty());
    EXPECT_TRUE(backend()->takeShownMessageBoxes().empty());
    ExpectPreviousFilesKept();
}

INSTANTIATE_TEST_SUITE_P(Backends, WindowJobsTest,
                         ::testing::Values(&HeadlessBackendCase(), &QtBackendCase()),
                         [](const auto& info) { return std::string(info.param->name); });
INSTANTIATE_TEST_SUITE_P(Backends, StoppedJobTest,
                         ::testing::Values(&HeadlessBackendCase(), &QtBackendCase()),
                         [](const auto& info) { return std::string(info.param->name); });

// A drop is queued for the window; before it is delivered the user presses Config, whose own
// event loop then delivers it. No job may start under the dialog, which writes the settings
// the job reads. Driven from the Qt loop, so that the order is exactly that one.
TEST(ModalDropTest, OnQtADropDeliveredWhileConfigIsOpenIsRefused) {
    ASSERT_TRUE(EnsureQtApplication());
    QtBackendCase().answerNextMessageBoxes({});
    const std::string root = fixture::MakeTempFolder();
    ASSERT_FALSE(root.empty());
    const std::string wav = root + "/kick.wav";
    ASSERT_TRUE(fixture::WriteFileBytes(wav, fixture::MakeSmallWav(2, 16, 44100)));

    std::string droppedBefore;
    bool configOpened = false;
    bool busyUnderConfig = true;
    std::string droppedUnderConfig = "(not seen)";
    bool idleAfterConfig = false;
    bool laterDropConverts = false;
    PollQt(QtWindowOpen, [&] {
        DialogWindow* window = OpenDropDialog();
        QWidget* widget = QtDialogWidget(window);
        droppedBefore = GetControlText(window, ControlDropped);
        ASSERT_TRUE(DragUrlsOntoQtWindow(widget, widget->rect().center(), {LocalFileUrl(wav)},
                                         Qt::CopyAction, Qt::NoModifier, true)
                        .accepted);
        // Queued behind the drop: it runs in Config's loop once the drop has been handed on.
        PostToQtLoop(widget, [&, window] {
            QWidget* config = QApplication::activeModalWidget();
            configOpened = config != nullptr && config != QtDialogWidget(window);
            busyUnderConfig = batchJob.busy.load();
            droppedUnderConfig = GetControlText(window, ControlDropped);
            if (configOpened) {
                SendKeyToQtWindow(config, Qt::Key_Escape);
            }
        });
        qobject_cast<QPushButton*>(QtControlWidget(window, ControlConfig))->click();
        idleAfterConfig =
            !batchJob.busy.load() && GetControlText(window, ControlDropped) == droppedBefore;
        // Refused as a busy window refuses, not for good.
        QtBackendCase().answerNextMessageBoxes({DialogAnswer::Ok});
        QtBackendCase().dropFiles(window, {wav});
        PollQt([window] { return LooksIdle(window) && batchJob.byWorker.sourcePaths.empty(); },
               [&, window] {
                   laterDropConverts = fixture::IsOggFile(root + "/kick.ogg");
                   CloseQtWindowFromFrame(QtDialogWidget(window));
               });
    });
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = root + "/bin";
    instance.jobs = ParallelJobs;
    EXPECT_EQ(RunDropWindow(instance), DropWindowExitCode);

    EXPECT_TRUE(configOpened);
    EXPECT_FALSE(busyUnderConfig);
    EXPECT_EQ(droppedUnderConfig, droppedBefore);
    EXPECT_TRUE(idleAfterConfig);
    EXPECT_TRUE(laterDropConverts);
    QtBackendCase().takeShownMessageBoxes();
    fixture::RemoveFolder(root);
}

}  // namespace
