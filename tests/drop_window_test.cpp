// The whole program on the headless backends: the window's states around a job, drops, stop and
// close, the sound output that cannot start, a worker that cannot start, the Play buttons; the
// version label and the choice of the data folder; and the program on real Qt widgets.

#include "app/drop_window.h"
#include "app/version_label.h"
#include "batch/batch_job.h"
#include "platform/dialog.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "platform/headless/headless_sound.h"
#include "platform/module_info.h"
#include "platform/qt/qt_dialog.h"
#include "platform/worker_thread.h"
#include "app/play_command.h"
#include "preview/voice_mixer.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "resources/version_resource.h"
#include "settings/config_file.h"
#include "tests/support/drop_window_support.h"
#include "tests/support/qt/qt_test_support.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// The child switches to this user because Linux does not apply the process limit to root, so under
// root the worker would start after all and nothing would be tested.
constexpr uid_t NobodyId = 65534;

// Something to encode: a tenth of a second, or long enough that a stop lands in its middle.
fixture::Bytes ShortWav(uint32_t seed = 1) { return fixture::MakeSmallWav(2, 16, 44100, seed); }
// Six seconds of stereo noise: 44100 * 6 = 264600 frames of 4 bytes, a little over 1 MB of
// samples. The tests that close the window in mid-job count on the encoding still running when the
// close command comes, so a much shorter sound could let the job finish first.
fixture::Bytes LongWav() {
    return fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100 * 6, 2, 16, 7));
}

// True when the change has just put "<-" in column 5 of the given row, the cell that later holds
// an outcome such as "skip" or "error". The text is read back from the list, because a write to
// the same cell with an outcome in it must not count. Observers use it to act while that row is
// being encoded.
bool IsBusyMarker(DialogWindow* dialog, const HeadlessChange& change, int row) {
    return change.operation == HeadlessOperation::ListCellText &&
           change.id == ControlResultsList && change.row == row && change.subItem == 5 &&
           GetListCellText(dialog, ControlResultsList, row, 5) == "<-";
}

// The names in a folder that are neither the sources nor their .ogg files.
std::vector<std::string> HiddenNames(const std::string& folder) {
    // Only the leading dot is looked at. After a stopped job the tests expect this list to be
    // empty, which shows that no file named that way was left beside the sounds.
    std::vector<std::string> hidden;
    for (const std::string& name : fixture::ListFolder(folder)) {
        if (name[0] == '.') {
            hidden.push_back(name);
        }
    }
    return hidden;
}

// Runs check in a child process and gives its exit status; the child has no other thread,
// so it may change its user and its limits without touching this process.
int RunInChild(const std::function<int()>& check) {
    // fork copies the buffers of the standard streams too. Text still waiting in them could then
    // be written twice, once by each process, so they are emptied first.
    std::fflush(nullptr);
    pid_t child = fork();
    if (child == 0) {
        // _exit ends the child without exit handlers or static destructors, so the copied test
        // runner does not finish its own run a second time. Only the low 8 bits of the result
        // reach the parent, which is enough for 0, 1 and 77.
        _exit(check());
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) {
        // -1 means that there was no child or that its status could not be had. No real exit
        // status is negative, so a caller comparing with 0 or 77 takes it for a failure.
        return -1;
    }
    // A child ended by a signal gives 128 plus the signal's number, as shells do: an abort, signal
    // 6, gives 134, which is neither 0 nor ChildCannotProvoke.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// A child that reports the first check that failed, by line, on stderr and in its status.
#define CHILD_CHECK(condition)                                                           \
    do {                                                                                 \
        if (!(condition)) {                                                              \
            std::fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            return 1;                                                                    \
        }                                                                                \
    } while (false)

// The child's status when the failure it wants could not be brought about. It differs from 0, all
// checks passed, and from the 1 of CHILD_CHECK, so the parent can skip the test instead of failing
// it.
constexpr int ChildCannotProvoke = 77;

// What the Play buttons loaded last, read from the driver's thread after its command.
const PcmSound& PreviewSound() { return OpenDropWindow()->preview.sound; }

// Each test gets a temporary folder of its own: bin stands for the executable's folder and snd
// holds the sounds. The observers, the answerer, the sound switch and the mixer belong to the
// whole process and not to a window, so they are put back between tests; otherwise one test's
// set-up would reach the next.
class DropWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        // When one of the assertions in here fails, the test's body is not run, but TearDown still
        // is, so it has to cope with a half-made set-up.
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        // Traversable by another user, for the tests that run as one.
        ASSERT_EQ(chmod(root.c_str(), 0755), 0);
        bin = root + "/bin";
        snd = root + "/snd";
        // A portable copy's data/, so that the window's settings stay in the test's folder.
        ASSERT_TRUE(CreateFolder(bin + "/data"));
        ASSERT_TRUE(CreateFolder(snd));
        SetHeadlessSoundUnavailable(false);
    }

    void TearDown() override {
        // Observers set by a test capture its local variables by reference, and those are gone
        // once the body has returned. They are removed before anything below can cause a change
        // that would call them.
        SetHeadlessObserver({});
        SetHeadlessAnswerer({});
        SetHeadlessSoundUnavailable(false);
        // A failed sound start leaves the mixer running, as the program wants; the next test
        // of this process starts without it.
        if (voiceMixer.mixerRunning.load()) {
            ReleaseVoiceMixer();
        }
        // Deleting the entries of a folder needs write permission on it. The mode is set again
        // here so that the removal works whatever a test did to bin.
        chmod(bin.c_str(), 0755);
        fixture::RemoveFolder(root);
    }

    // A failed assertion in here leaves only this helper, not the test that called it: the failure
    // is recorded with the path and the test goes on.
    void File(const std::string& path, const fixture::Bytes& bytes) const {
        ASSERT_TRUE(fixture::WriteFileBytes(path, bytes)) << path;
    }

    // Opens the window with bin as the executable's folder, hands it to body and returns the
    // program's exit code once the window has ended. Body may close the window itself or return
    // with it still open; the tests expect 1 in both cases.
    int Run(const std::function<void(DialogWindow*)>& body) const {
        return RunHeadlessProgram(bin, body);
    }

    std::string root, bin, snd;
};

// ---- The window from its opening to its end

TEST_F(DropWindowTest, OpensIdleWithItsTitleIconLabelTimerAndDataFolder) {
    // The order of the opening steps, as the window's changes show it.
    std::vector<HeadlessOperation> opening;
    // Set for the whole process and before Run, because no window exists yet and its very first
    // change, DialogOpened, has to be caught too.
    SetHeadlessObserver([&](DialogWindow*, const HeadlessChange& change) {
        // A run of equal operations is noted once. The seven column insertions give a single
        // ListColumnInserted, so the list compared at the end fixes the order of the steps and not
        // how often each is repeated.
        if (opening.empty() || opening.back() != change.operation) {
            opening.push_back(change.operation);
        }
    });

    int32_t year = 0, month = 0, day = 0;
    // The expected label is built from the same build date that the program reads, so the
    // comparison holds on whatever day the test was compiled.
    GetBuildDate(year, month, day);
    const std::string label = FormatVersionLabel(0, 8, 2, 0, year, month, day);

    int code = Run([&](DialogWindow* window) {
        // The opening is over. Without this, the ticks and commands below would add their own
        // changes to the recorded steps.
        SetHeadlessObserver({});
        HeadlessDialogState state = GetHeadlessDialogState(window);
        EXPECT_EQ(state.title, "Velmorandquist");
        EXPECT_TRUE(state.smallIconSet);
        EXPECT_TRUE(ShowsIdle(state));
        EXPECT_FALSE(ControlEnabledOf(state, ControlPlayWav));
        EXPECT_FALSE(ControlEnabledOf(state, ControlPlayOgg));
        EXPECT_EQ(ControlTextOf(state, ControlDropped), "-");
        EXPECT_EQ(ControlTextOf(state, ControlVersionLabel), label);
        EXPECT_EQ(FindHeadlessControl(state, ControlResultsList)->columns.size(), 7u);
        EXPECT_EQ(FindHeadlessControl(state, ControlResultsList)->listEmptyText,
                  "Drop a WAV file or a folder here");
        EXPECT_EQ(RowCountOf(state), 0);
        ASSERT_EQ(state.timers.size(), 1u);
        // The numbers are written out here and compared with the named constants further down, so
        // the two checks together also hold both constants at 100.
        EXPECT_EQ(state.timers[0].id, 100);
        EXPECT_EQ(state.timers[0].periodMs, 100);
        EXPECT_TRUE(state.messageBoxes.empty());

        // A tick with no job shows an empty bar and the counters as they were, and the timer
        // goes on ticking.
        EXPECT_EQ(FireHeadlessTimers(window), 1);
        EXPECT_EQ(FireHeadlessTimers(window), 1);
        state = GetHeadlessDialogState(window);
        EXPECT_EQ(FindHeadlessControl(state, ControlProgress)->progressPosition, 0);
        for (int id : {ControlFindCount, ControlOkCount, ControlSkipCount, ControlErrorCount}) {
            EXPECT_EQ(ControlTextOf(state, id), "-") << id;
        }
        ASSERT_EQ(state.timers.size(), 1u);
        EXPECT_EQ(state.timers[0].id, ProgressTimerId);
        EXPECT_EQ(state.timers[0].periodMs, ProgressPeriodMs);

        // Enter does nothing; "Close" ends the idle window.
        EXPECT_TRUE(InjectHeadlessCommand(window, CommandOk));
        EXPECT_FALSE(IsDialogEnded(window));
        EXPECT_TRUE(ShowsIdle(GetHeadlessDialogState(window)));
        EXPECT_TRUE(InjectHeadlessCommand(window, ControlCloseStop));
        EXPECT_TRUE(WaitForHeadlessDialogEnd(window));
    });
    EXPECT_EQ(code, 1);

    // The timer comes last, after drops are accepted and the label is filled.
    // AWorkerThatCannotBeginLeavesTheWindowIdle depends on this: it takes TimerSet as the sign
    // that the window is open.
    const std::vector<HeadlessOperation> expected = {
        HeadlessOperation::DialogOpened,       HeadlessOperation::SmallIcon,
        HeadlessOperation::Title,              HeadlessOperation::ListExtendedStyle,
        HeadlessOperation::ListColumnInserted, HeadlessOperation::ListEmptyText,
        HeadlessOperation::DropsAccepted,      HeadlessOperation::ControlText,
        HeadlessOperation::TimerSet,
    };
    EXPECT_EQ(opening, expected);
    // The folder chosen at the opening is still readable after the window has ended. SetUp had
    // made bin/data, and an existing data folder beside the executable is the one to be used.
    EXPECT_EQ(dataFolder, bin + "/data");
    EXPECT_TRUE(IsFolderPath(dataFolder));
}

// Rows that converted, were skipped and failed; Play follows the selection on every one.
TEST_F(DropWindowTest, BusyDuringAJobIdleAfterItWithPlayFollowingTheSelection) {
    // SetUp has made this folder already, so the line also needs CreateFolder to succeed on a
    // folder that exists.
    ASSERT_TRUE(CreateFolder(bin + "/data"));
    // Written before Run so that the window finds it when it opens. With Skip, b.wav is passed
    // over because b.ogg exists. The job then gives three different results: a.wav is converted,
    // b.wav gives "skip" and notes.wav, which is no WAV file, gives "error".
    ASSERT_TRUE(WriteConfigFile(bin + "/data", 0.1f, Skip));
    File(snd + "/a.wav", ShortWav(1));
    File(snd + "/b.wav", ShortWav(2));
    File(snd + "/b.ogg", fixture::TextBytes("previous"));
    File(snd + "/notes.wav", fixture::TextBytes("not a wav file"));

    HeadlessDialogState during;
    bool busyDuring = false;
    bool configRefused = false, playRefused = false, dropRefused = false;
    int code = Run([&](DialogWindow* window) {
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (!IsBusyMarker(dialog, change, 0)) {
                return;
            }
            // The observer removes itself first, so only the first such moment is recorded and
            // nothing that the injections below change calls it again. What it stores is read only
            // after Run has returned.
            SetHeadlessDialogObserver(dialog, {});
            during = GetHeadlessDialogState(dialog);
            busyDuring = batchJob.busy.load();
            // An injected command or drop returns false when the window does not take it, here
            // because the controls are disabled and drops are off during the job.
            configRefused = !InjectHeadlessCommand(dialog, ControlConfig);
            playRefused = !InjectHeadlessCommand(dialog, ControlPlayWav);
            dropRefused = !InjectHeadlessDrop(dialog, {snd + "/a.wav"});
        });
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd}));
        ASSERT_TRUE(WaitForIdle(window));

        HeadlessDialogState after = GetHeadlessDialogState(window);
        ASSERT_EQ(RowCountOf(after), 3);
        // No row is selected after a job, and the Play buttons follow the selection, so both must
        // still be disabled although there are three rows to play.
        EXPECT_FALSE(ControlEnabledOf(after, ControlPlayWav));
        EXPECT_FALSE(ControlEnabledOf(after, ControlPlayOgg));
        EXPECT_EQ(BoxesWithText(after, "Completed."), 1);
        std::vector<std::string> outcomes;
        for (int row = 0; row < 3; ++row) {
            outcomes.push_back(CellTextOf(after, row, 5));
            ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {row}));
            HeadlessDialogState selected = GetHeadlessDialogState(window);
            // Both buttons are expected on every row, the failed one included, although notes.wav
            // has no .ogg file. Only the selection decides whether they are enabled, not the
            // outcome or the files present.
            EXPECT_TRUE(ControlEnabledOf(selected, ControlPlayWav)) << outcomes.back();
            EXPECT_TRUE(ControlEnabledOf(selected, ControlPlayOgg)) << outcomes.back();
        }
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "skip"), 1);
        EXPECT_EQ(std::count(outcomes.begin(), outcomes.end(), "error"), 1);
        ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {}));
        HeadlessDialogState none = GetHeadlessDialogState(window);
        EXPECT_FALSE(ControlEnabledOf(none, ControlPlayWav));
        EXPECT_FALSE(ControlEnabledOf(none, ControlPlayOgg));
    });
    EXPECT_EQ(code, 1);

    EXPECT_TRUE(busyDuring);
    EXPECT_FALSE(during.dropsAccepted);
    EXPECT_EQ(ControlTextOf(during, ControlCloseStop), "Stop");
    EXPECT_EQ(ControlTextOf(during, ControlDropped), snd);
    EXPECT_FALSE(ControlEnabledOf(during, ControlConfig));
    EXPECT_FALSE(ControlEnabledOf(during, ControlPlayWav));
    EXPECT_FALSE(ControlEnabledOf(during, ControlPlayOgg));
    EXPECT_TRUE(configRefused);
    EXPECT_TRUE(playRefused);
    EXPECT_TRUE(dropRefused);
}

// The stop is given from inside the change that marks row 0, so it falls in the first of three
// files. The same button has two meanings here: during the job it stops the worker and leaves the
// window open, and once the window is idle it closes it.
TEST_F(DropWindowTest, StopKeepsTheWindowOpenAndCloseEndsItOnceIdle) {
    for (const char* name : {"a.wav", "b.wav", "c.wav"}) {
        File(snd + "/" + name, ShortWav());
    }
    bool openAfterStop = false;
    std::string captionAfterStop;
    int code = Run([&](DialogWindow* window) {
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (!IsBusyMarker(dialog, change, 0)) {
                return;
            }
            SetHeadlessDialogObserver(dialog, {});
            InjectHeadlessCommand(dialog, ControlCloseStop);
            openAfterStop = !IsDialogEnded(dialog);
            // Still "Stop" right after the command: the command only asks for the stop, and the
            // caption goes back when the job has really ended.
            captionAfterStop = GetControlText(dialog, ControlCloseStop);
        });
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd}));
        ASSERT_TRUE(WaitForIdle(window));
        HeadlessDialogState after = GetHeadlessDialogState(window);
        EXPECT_EQ(BoxesWithText(after, "Completed."), 0);
        EXPECT_EQ(CellTextOf(after, 0, 5), "error");  // stopped in its encoding
        // The row was listed before the encoding began but its turn never came, so its outcome
        // cell is still empty.
        EXPECT_EQ(CellTextOf(after, 1, 5), "");
        ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {0}));
        EXPECT_TRUE(ControlEnabledOf(GetHeadlessDialogState(window), ControlPlayWav));

        // The first click was used up by the stop. Idle again, the button now ends the window.
        EXPECT_TRUE(InjectHeadlessCommand(window, ControlCloseStop));
        EXPECT_TRUE(WaitForHeadlessDialogEnd(window));
    });
    EXPECT_EQ(code, 1);
    EXPECT_TRUE(openAfterStop);
    EXPECT_EQ(captionAfterStop, "Stop");
}

TEST_F(DropWindowTest, OnlyTheFirstOfSeveralDroppedPathsIsConverted) {
    for (const char* name : {"x.wav", "y.wav", "z.wav"}) {
        File(snd + "/" + name, ShortWav());
    }
    Run([&](DialogWindow* window) {
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/x.wav", snd + "/y.wav", snd + "/z.wav"}));
        ASSERT_TRUE(WaitForIdle(window));
        HeadlessDialogState state = GetHeadlessDialogState(window);
        EXPECT_EQ(ControlTextOf(state, ControlDropped), snd + "/x.wav");
        EXPECT_EQ(RowCountOf(state), 1);
        EXPECT_EQ(ControlTextOf(state, ControlFindCount), "1");
    });
    // The other two paths are checked on disk as well as in the list, because a file converted
    // without a row of its own would not show in the counts above.
    EXPECT_TRUE(fixture::IsOggFile(snd + "/x.ogg"));
    EXPECT_FALSE(fixture::FileExists(snd + "/y.ogg"));
    EXPECT_FALSE(fixture::FileExists(snd + "/z.ogg"));
}

TEST_F(DropWindowTest, AFolderDropListsEachFolderByNameWhateverTheCase) {
    const std::vector<std::string> expected = fixture::WriteNameOrderFolder(snd);
    // An empty list means that the files could not be written. It would also equal the rows of an
    // empty window, so the comparison below would pass without testing anything.
    ASSERT_FALSE(expected.empty());
    Run([&](DialogWindow* window) {
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd}));
        ASSERT_TRUE(WaitForIdle(window));
        HeadlessDialogState state = GetHeadlessDialogState(window);
        std::vector<std::string> rows;
        for (int row = 0; row < RowCountOf(state); ++row) {
            rows.push_back(CellTextOf(state, row, 0));
        }
        EXPECT_EQ(rows, expected);
    });
}

// The command line's paths, as "Open with" on several files gives them: one job, one notice,
// each row naming its path as the terminal front end's rows do, and Play finds each one.
TEST_F(DropWindowTest, SeveralPathsGivenAreConvertedAsOneJob) {
    ASSERT_TRUE(CreateFolder(snd + "/x"));
    for (const char* name : {"x/a.wav", "b.wav", "c.wav"}) {
        File(snd + "/" + name, ShortWav());
    }
    // Told apart from the others by its length.
    File(snd + "/x/d.wav", fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(2205, 2, 16, 3)));
    // Out of name order on purpose: the paths are to be worked through as given, and only the
    // contents of the folder x are put in order, at the place where x stands. That gives c.wav,
    // x/a.wav, x/d.wav, b.wav.
    const std::vector<std::string> paths = {snd + "/c.wav", snd + "/x", snd + "/b.wav"};
    const int code = RunHeadlessProgram(
        bin,
        [&](DialogWindow* window) {
            // This job starts from the given paths and not from a drop made here, so the window
            // could still be idle because nothing has begun. Waiting for the notice first shows
            // that the job has run; the wait for idle after it covers the steps that end the job.
            ASSERT_TRUE(WaitForHeadlessState(window, [](const HeadlessDialogState& state) {
                return BoxesWithText(state, "Completed.") == 1;
            }));
            ASSERT_TRUE(WaitForIdle(window));
            HeadlessDialogState state = GetHeadlessDialogState(window);
            // The text counts the paths given and not the files found: three paths make "and 2
            // more", while the find count is 4 because x holds two files.
            EXPECT_EQ(ControlTextOf(state, ControlDropped), snd + "/c.wav and 2 more");
            EXPECT_EQ(ControlTextOf(state, ControlFindCount), "4");
            EXPECT_EQ(ControlTextOf(state, ControlOkCount), "4");
            std::vector<std::string> rows;
            for (int row = 0; row < RowCountOf(state); ++row) {
                rows.push_back(CellTextOf(state, row, 0));
            }
            EXPECT_EQ(rows, (std::vector<std::string>{snd + "/c.wav", snd + "/x/a.wav",
                                                      snd + "/x/d.wav", snd + "/b.wav"}));
            // Row 2 is x/d.wav, the only sound of 2205 frames, a twentieth of a second. That
            // length in the preview shows that Play found the .ogg file in the subfolder through
            // the path in the row and did not take another row's.
            ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {2}));
            ASSERT_TRUE(InjectHeadlessCommand(window, ControlPlayOgg));
            ASSERT_NE(PreviewSound().data, nullptr);
            EXPECT_EQ(PreviewSound().frameCount, 2205u);
            // A drop afterwards is one path again, with the window's own rows.
            ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/x"}));
            // Message boxes add up in the window's state, so the end of the second job shows as a
            // count of 2. Waiting for 1 would return at once.
            ASSERT_TRUE(WaitForHeadlessState(window, [](const HeadlessDialogState& state) {
                return BoxesWithText(state, "Completed.") == 2;
            }));
            ASSERT_TRUE(WaitForIdle(window));
            state = GetHeadlessDialogState(window);
            EXPECT_EQ(CellTextOf(state, 0, 0), "a.wav");
            // The folder now also holds a.ogg and d.ogg from the first job; only the two WAV files
            // are counted.
            EXPECT_EQ(ControlTextOf(state, ControlFindCount), "2");
        },
        paths);
    EXPECT_EQ(code, 1);
    for (const char* name : {"x/a.ogg", "b.ogg", "c.ogg", "x/d.ogg"}) {
        EXPECT_TRUE(fixture::IsOggFile(snd + "/" + name)) << name;
    }
}

// Esc, and the close box which the dialog manager turns into the same command, in the middle
// of an encoding: the program stops the job and waits for it before it ends.
TEST_F(DropWindowTest, ClosingDuringAJobStopsItAndKeepsThePreviousOgg) {
    File(snd + "/kick.wav", LongWav());
    File(snd + "/kick.ogg", fixture::TextBytes("previous"));
    int code = Run([&](DialogWindow* window) {
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (IsBusyMarker(dialog, change, 0)) {
                SetHeadlessDialogObserver(dialog, {});
                InjectHeadlessCommand(dialog, CommandCancel);
            }
        });
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/kick.wav"}));
        EXPECT_TRUE(WaitForHeadlessDialogEnd(window));
    });
    EXPECT_EQ(code, 1);
    // The worker had ended before the program did: its last steps ran.
    EXPECT_FALSE(batchJob.busy.load());
    EXPECT_TRUE(batchJob.byWorker.sourcePaths.empty());
    // Together with the next check: the stopped encoding left neither a dot-named file nor any
    // change to the old .ogg file, which is compared byte for byte.
    EXPECT_TRUE(HiddenNames(snd).empty());
    EXPECT_EQ(fixture::ReadFileBytes(snd + "/kick.ogg"), fixture::TextBytes("previous"));
}

// A window starts afresh: one closed in the middle of a job leaves nothing that makes the next
// window of the process refuse a drop or show the last one's progress.
TEST_F(DropWindowTest, AWindowAfterOneClosedDuringAJobTakesDrops) {
    File(snd + "/kick.wav", LongWav());
    File(snd + "/a.wav", ShortWav());
    Run([&](DialogWindow* window) {
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (IsBusyMarker(dialog, change, 0)) {
                SetHeadlessDialogObserver(dialog, {});
                InjectHeadlessCommand(dialog, CommandCancel);
            }
        });
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/kick.wav"}));
        EXPECT_TRUE(WaitForHeadlessDialogEnd(window));
    });
    HeadlessDialogState after;
    // The start value is one that the bar is not expected to show, so a body that ends early
    // cannot pass for a bar at 0.
    int barBefore = -1;
    Run([&](DialogWindow* window) {
        // The timer's tick is what brings the progress to the bar, so one is fired before any
        // drop. Progress left over from the closed window would show here as a position other than
        // 0.
        ASSERT_EQ(FireHeadlessTimers(window), 1);
        barBefore =
            FindHeadlessControl(GetHeadlessDialogState(window), ControlProgress)->progressPosition;
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/a.wav"}));
        ASSERT_TRUE(WaitForIdle(window));
        after = GetHeadlessDialogState(window);
    });
    EXPECT_EQ(barBefore, 0);
    EXPECT_EQ(ControlTextOf(after, ControlDropped), snd + "/a.wav");
    EXPECT_EQ(ControlTextOf(after, ControlOkCount), "1");
    EXPECT_EQ(BoxesWithText(after, "Completed."), 1);
    EXPECT_TRUE(fixture::IsOggFile(snd + "/a.ogg"));
}

TEST_F(DropWindowTest, ErrorStreamingIsShownOnceAndConversionStillWorks) {
    // Switched off before Run, because the sound output is started while the window opens.
    SetHeadlessSoundUnavailable(true);
    std::vector<HeadlessOperation> opening;
    SetHeadlessObserver([&](DialogWindow*, const HeadlessChange& change) {
        if (change.operation == HeadlessOperation::DropsAccepted ||
            change.operation == HeadlessOperation::MessageBoxShown ||
            change.operation == HeadlessOperation::TimerSet) {
            opening.push_back(change.operation);
        }
    });
    File(snd + "/a.wav", ShortWav());
    HeadlessDialogState state;
    testing::internal::CaptureStderr();
    Run([&](DialogWindow* window) {
        // The "Completed." box of the job is also a MessageBoxShown, and the job turns drops off
        // and on. Left in place, the observer would add these to the opening steps.
        SetHeadlessObserver({});
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/a.wav"}));
        ASSERT_TRUE(WaitForIdle(window));
        state = GetHeadlessDialogState(window);
    });
    // The box says only that it failed; the reason is on stderr, once.
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "velmorandquist: the sound output could not start: no sound device (headless "
              "output switched off)\n");
    // One box from the opening and one from the job. A second attempt to start the sound, or a
    // second report of it, would make three.
    ASSERT_EQ(state.messageBoxes.size(), 2u);
    const HeadlessMessageBox& box = state.messageBoxes[0];
    EXPECT_EQ(box.text, "Error: Streaming");
    EXPECT_EQ(box.caption, "ERROR");
    EXPECT_EQ(box.buttons, MessageButtons::Ok);
    EXPECT_EQ(box.icon, MessageIcon::Warning);
    EXPECT_EQ(state.messageBoxes[1].text, "Completed.");
    EXPECT_EQ(ControlTextOf(state, ControlOkCount), "1");
    EXPECT_TRUE(fixture::IsOggFile(snd + "/a.ogg"));
    const std::vector<HeadlessOperation> expected = {HeadlessOperation::DropsAccepted,
                                                     HeadlessOperation::MessageBoxShown,
                                                     HeadlessOperation::TimerSet};
    EXPECT_EQ(opening, expected);
}

// The end of a job reaches the window as one call after another. A drop that comes between
// them finds drops accepted but must not start a second job beside the ending one.
struct EndingMoment {
    // The name becomes the last part of the test's name, so it may hold only letters, digits and
    // underscores. The function is a plain pointer, so the lambdas below capture nothing and judge
    // by the change and the shared batchJob.
    const char* name;
    // Whether this change, made by the ending job, is the moment to drop.
    bool (*isMoment)(DialogWindow* dialog, const HeadlessChange& change);
};

const EndingMoment endingMoments[] = {
    {"DropsAcceptedWhileBusy",
     [](DialogWindow*, const HeadlessChange& change) {
         // The window takes drops again while the job is still marked busy, so busy itself is what
         // has to turn this drop away.
         return change.operation == HeadlessOperation::DropsAccepted && batchJob.busy.load();
     }},
    {"PlayButtonsUpdatedOnceBusyIsClear",
     [](DialogWindow*, const HeadlessChange& change) {
         // Here busy is already clear and would no longer stop a new job, yet the ending one still
         // has calls to make to the window. The refusal has to rest on something else than busy.
         return change.operation == HeadlessOperation::ControlEnabled &&
                change.id == ControlPlayWav && !batchJob.busy.load();
     }},
};

// Each entry of endingMoments runs the test once, in its own window and with the folders and
// clean-up of DropWindowTest.
class DropWhileEndingTest : public DropWindowTest,
                            public ::testing::WithParamInterface<EndingMoment> {};

TEST_P(DropWhileEndingTest, IsRefusedAndTheNextDropWorks) {
    File(snd + "/first.wav", ShortWav(1));
    File(snd + "/second.wav", ShortWav(2));
    const EndingMoment moment = GetParam();
    bool armed = false;  // on the window's thread only
    int droppedAtMoment = 0;
    bool dropDelivered = false;
    HeadlessDialogState afterFirst;
    Run([&](DialogWindow* window) {
        SetHeadlessDialogObserver(window, [&](DialogWindow* dialog, const HeadlessChange& change) {
            if (change.operation == HeadlessOperation::ControlText &&
                change.id == ControlCloseStop &&
                GetControlText(dialog, ControlCloseStop) == "Stop") {
                // The caption turns to "Stop" when a job starts. Until then no change counts as
                // the moment, so neither what the test does beforehand nor the first steps of the
                // job can be taken for its ending.
                armed = true;
                return;
            }
            if (armed && moment.isMoment(dialog, change)) {
                // Disarmed before the drop is made, since the drop may cause changes that come
                // back to this observer. The count of exactly 1 at the end shows that the moment
                // came, and came once.
                armed = false;
                ++droppedAtMoment;
                dropDelivered = InjectHeadlessDrop(dialog, {snd + "/second.wav"});
            }
        });
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/first.wav"}));
        ASSERT_TRUE(WaitForIdle(window));
        // The second job would arm the observer again and cause another drop in the middle of its
        // own ending.
        SetHeadlessDialogObserver(window, {});
        afterFirst = GetHeadlessDialogState(window);

        ASSERT_TRUE(InjectHeadlessDrop(window, {snd + "/second.wav"}));
        ASSERT_TRUE(WaitForIdle(window));
        EXPECT_EQ(ControlTextOf(GetHeadlessDialogState(window), ControlDropped),
                  snd + "/second.wav");
    });
    EXPECT_EQ(droppedAtMoment, 1);
    EXPECT_TRUE(dropDelivered);  // drops were accepted at that moment
    // The refused drop left no trace: the window still names the first file, and a single
    // "Completed." shows that no second job ran beside it.
    EXPECT_EQ(ControlTextOf(afterFirst, ControlDropped), snd + "/first.wav");
    EXPECT_EQ(BoxesWithText(afterFirst, "Completed."), 1);
    EXPECT_TRUE(ShowsIdle(afterFirst));
    EXPECT_TRUE(fixture::IsOggFile(snd + "/second.ogg"));
}

INSTANTIATE_TEST_SUITE_P(Moments, DropWhileEndingTest, ::testing::ValuesIn(endingMoments),
                         [](const ::testing::TestParamInfo<EndingMoment>& info) {
                             return std::string(info.param.name);
                         });

// The work for a trial thread. Starting one is how the child finds out whether the limit really
// prevents new threads.
void DoNothing() {}

// No thread can be made in the child: as another user than root, with no processes allowed.
TEST_F(DropWindowTest, AWorkerThatCannotBeginLeavesTheWindowIdle) {
    File(snd + "/a.wav", ShortWav());
    const std::string xdg = root + "/xdg";
    ASSERT_TRUE(CreateFolder(xdg));
    // Set with chmod because the mode given when a folder is created is reduced by the umask. The
    // child may run as a user who owns nothing here and still needs a place where it can write.
    ASSERT_EQ(chmod(xdg.c_str(), 0777), 0);
    const std::string dropped = snd + "/a.wav";

    // The child works on a copy of the memory, so nothing it stores comes back and a failed EXPECT
    // in it would go unnoticed. It checks with CHILD_CHECK and reports through its exit status
    // only.
    int status = RunInChild([&]() -> int {
        if (geteuid() == 0 && setuid(NobodyId) != 0) {
            return ChildCannotProvoke;
        }
        setenv("XDG_CONFIG_HOME", xdg.c_str(), 1);
        rlimit none{0, 0};
        // The limit counts the user's threads as well as processes and is looked at only when a
        // new one is made, so the running child goes on. A trial thread that starts in spite of it
        // means that the limit has no effect here, and the test cannot be made.
        if (setrlimit(RLIMIT_NPROC, &none) != 0 || StartWorkerThread(DoNothing)) {
            return ChildCannotProvoke;
        }
        SetHeadlessSoundUnavailable(true);

        // No thread to drive the window from: it is driven from its own changes, once open.
        bool opened = false;
        HeadlessDialogState afterFirst, afterSecond;
        bool busyAfter = true;
        SetHeadlessObserver([&](DialogWindow* dialog, const HeadlessChange& change) {
            if (opened || change.operation != HeadlessOperation::TimerSet) {
                return;
            }
            // Set before the drops, whose own changes come back to this observer and must find
            // nothing left to do.
            opened = true;
            InjectHeadlessDrop(dialog, {dropped});
            afterFirst = GetHeadlessDialogState(dialog);
            busyAfter = batchJob.busy.load();
            InjectHeadlessDrop(dialog, {dropped});  // the user may try again
            afterSecond = GetHeadlessDialogState(dialog);
            // Ends the window from within its own change. Without it RunDropWindow would not
            // return, since nobody else is there to close it.
            InjectHeadlessCommand(dialog, CommandCancel);
        });
        // The program is started directly and not through Run, whose driver would need a thread of
        // its own.
        AppInstance instance;
        instance.dialogBackend = &HeadlessDialogBackend();
        instance.soundBackend = &HeadlessSoundBackend();
        instance.executableFolder = bin;
        CHILD_CHECK(RunDropWindow(instance) == 1);
        SetHeadlessObserver({});

        CHILD_CHECK(opened);
        CHILD_CHECK(BoxesWithText(afterFirst, "can not begin thread.") == 1);
        // The sound output is switched off too, so the list also holds the box about streaming.
        // The boxes are told apart by their text.
        for (const HeadlessMessageBox& box : afterFirst.messageBoxes) {
            if (box.text == "can not begin thread.") {
                CHILD_CHECK(box.caption == "ERROR");
                CHILD_CHECK(box.icon == MessageIcon::Warning);
                CHILD_CHECK(box.buttons == MessageButtons::Ok);
            }
        }
        CHILD_CHECK(ShowsIdle(afterFirst));
        CHILD_CHECK(!busyAfter);
        CHILD_CHECK(!ControlEnabledOf(afterFirst, ControlPlayWav));
        CHILD_CHECK(ControlTextOf(afterFirst, ControlDropped) == dropped);
        // Two boxes after two drops: the first failure left nothing behind that would refuse the
        // second attempt, and that attempt fails in the same way.
        CHILD_CHECK(BoxesWithText(afterSecond, "can not begin thread.") == 2);
        CHILD_CHECK(ShowsIdle(afterSecond));
        CHILD_CHECK(!fixture::FileExists(snd + "/a.ogg"));
        return 0;
    });
    // Only this status skips the test. A failed check, a crash or a fork that did not succeed
    // gives some other value and fails below.
    if (status == ChildCannotProvoke) {
        GTEST_SKIP() << "this system lets the child make threads all the same";
    }
    EXPECT_EQ(status, 0);
}

TEST_F(DropWindowTest, PlayButtonsLoadTheSelectedWavOrTheOggMadeFromIt) {
    File(snd + "/a.wav", ShortWav());
    // Half as long as a.wav, so that its sounds are told apart by their length alone.
    const fixture::Bytes bSamples = fixture::MakeNoise(2205, 2, 16, 3);
    File(snd + "/b.wav", fixture::MakeWavFile(2, 44100, 16, bSamples));
    Run([&](DialogWindow* window) {
        ASSERT_TRUE(InjectHeadlessDrop(window, {snd}));
        ASSERT_TRUE(WaitForIdle(window));
        // The row is looked up and not assumed, so this test does not depend on the order of the
        // list, which has a test of its own. The next line makes sure that the row found is the
        // right one.
        const int bRow = GetListCellText(window, ControlResultsList, 0, 0) == "b.wav" ? 0 : 1;
        ASSERT_EQ(GetListCellText(window, ControlResultsList, bRow, 0), "b.wav");
        ASSERT_TRUE(SelectHeadlessListRows(window, ControlResultsList, {bRow}));

        // The voice format already: b.wav's own samples, unconverted.
        ASSERT_TRUE(InjectHeadlessCommand(window, ControlPlayWav));
        ASSERT_NE(PreviewSound().data, nullptr);
        EXPECT_EQ(PreviewSound().frameCount, 2205u);
        // bSamples holds the bare samples without the WAV header, 2205 * 4 = 8820 bytes. Equal
        // bytes show that the header was left out and that nothing was resampled or rescaled.
        EXPECT_TRUE(fixture::Bytes(PreviewSound().data, PreviewSound().data + PreviewSound().byteCount) ==
                    bSamples);
        EXPECT_NE(VoicePosition(OpenDropWindow()->preview.voiceId), -1);
        // b.ogg: as long as b.wav, and not its samples bit for bit.
        ASSERT_TRUE(InjectHeadlessCommand(window, ControlPlayOgg));
        ASSERT_NE(PreviewSound().data, nullptr);
        EXPECT_EQ(PreviewSound().frameCount, 2205u);
        // Vorbis is lossy, so the decoded samples differ from the source. Equal bytes would mean
        // that the WAV file was loaded again, which the length alone cannot tell.
        EXPECT_FALSE(fixture::Bytes(PreviewSound().data, PreviewSound().data + PreviewSound().byteCount) ==
                     bSamples);
        EXPECT_NE(VoicePosition(OpenDropWindow()->preview.voiceId), -1);
        // Without its .ogg file the source has nothing for "Play Ogg Vorbis", still for WAV.
        ASSERT_EQ(unlink((snd + "/b.ogg").c_str()), 0);
        ASSERT_TRUE(InjectHeadlessCommand(window, ControlPlayOgg));
        // The earlier sound has to be gone, not just left unplayed: a preview that kept it would
        // play something that no longer belongs to the command.
        EXPECT_EQ(PreviewSound().data, nullptr);
        ASSERT_TRUE(InjectHeadlessCommand(window, ControlPlayWav));
        EXPECT_EQ(PreviewSound().frameCount, 2205u);
    });
}

// ---- The version label

TEST(VersionLabelTest, BuildDateTextsGiveYearMonthAndDay) {
    // The rows also fix what comes out for text that is no date. A month name that is not
    // recognised, lower case included, gives 12, and a number that cannot be read gives 0, so the
    // empty text becomes 0, 12, 0. The overlong word still gives September by its first letters,
    // but its day and year are lost.
    struct Case {
        const char* text;
        int32_t year, month, day;
    } cases[] = {
        {"Mar 22 2008", 2008, 3, 22},
        {"Jan  1 2000", 2000, 1, 1},  // the compiler pads a one-digit day with a blank
        {"Nov 30 1999", 1999, 11, 30},
        {"Dec 31 2026", 2026, 12, 31},
        {"March 5 2010", 2010, 3, 5},  // only the first three letters count
        {"Foo 22 2008", 2008, 12, 22},
        {"mar 22 2008", 2008, 12, 22},
        {"Septembersseptembers 9 2009", 0, 9, 0},  // longer than the word buffer
        {"", 0, 12, 0},
    };
    for (const Case& c : cases) {
        // Started at -1, which no row expects, so an output that ParseBuildDate leaves unset is
        // told apart from one set to 0.
        int32_t year = -1, month = -1, day = -1;
        ParseBuildDate(c.text, year, month, day);
        EXPECT_EQ(year, c.year) << c.text;
        EXPECT_EQ(month, c.month) << c.text;
        EXPECT_EQ(day, c.day) << c.text;
    }
}

TEST(VersionLabelTest, FileVersionAndBuildDateFormTheLabel) {
    int32_t major = -1, minor = -1, build = -1, revision = -1;
    GetFileVersionNumbers(&major, &minor, &build, &revision);
    int32_t year = 0, month = 0, day = 0;
    ParseBuildDate("Mar 22 2008", year, month, day);
    EXPECT_EQ(FormatVersionLabel(major, minor, build, revision, year, month, day),
              "version.0.8.2.0 - 2008/03/22");

    int32_t onlyMinor = -1;
    // A caller may pass null for the numbers it does not want, and the one asked for is still
    // filled.
    GetFileVersionNumbers(nullptr, &onlyMinor, nullptr, nullptr);
    EXPECT_EQ(onlyMinor, 8);

    // Without a version resource the label shows 0.0.0.0.
    RegisterExecutableVersion(nullptr);
    // The variables still hold 0, 8, 2, 0 from above, so the zeros in the label show that they
    // were written and not just left alone.
    GetFileVersionNumbers(&major, &minor, &build, &revision);
    // Put back before the check and not after it, because the registration holds for the whole
    // process and later tests expect 0.8.2.0.
    RegisterExecutableVersion(&versionResource.fixed);
    EXPECT_EQ(FormatVersionLabel(major, minor, build, revision, 2026, 12, 22),
              "version.0.0.0.0 - 2026/12/22");
}

// ---- The program on real widgets


QPoint Centre(QWidget* widget) { return widget->rect().center(); }

// RunDropWindow holds this thread until the window closes, so all the steps are laid out
// beforehand as callbacks for the Qt loop, each setting up the next: the drop, the look at the
// busy window, the wait for idle, the selection, the second drop and the close. They only store
// what they see, and the checks follow after the return.
TEST_F(DropWindowTest, OnQtADropRunsAJobAndTheCloseBoxEndsTheProgramDuringTheNext) {
    ASSERT_TRUE(EnsureQtApplication());
    File(snd + "/a.wav", ShortWav());
    File(snd + "/kick.wav", LongWav());
    File(snd + "/kick.ogg", fixture::TextBytes("previous"));
    // A drag from a file manager carries file URLs and not paths, so the program has to turn them
    // back into paths before the job can start.
    const QString aUrl = QUrl::fromLocalFile(QString::fromStdString(snd + "/a.wav")).toString();
    const QString kickUrl =
        QUrl::fromLocalFile(QString::fromStdString(snd + "/kick.wav")).toString();

    bool refusedWhileBusy = false;
    bool configGreyed = false;
    bool playEnabledOnSelection = false;
    bool secondJobRunning = false;
    std::string caption;
    std::string label;
    SeenQtMessageBox notice;

    PollQt(QtWindowOpen, [&] {
        DialogWindow* window = OpenDropDialog();
        QWidget* widget = QtDialogWidget(window);
        ASSERT_NE(widget, nullptr);
        caption = widget->windowTitle().toStdString();
        label = GetControlText(window, ControlVersionLabel);

        // Arranged before the drop, because the job ends with a message box that waits for an
        // answer, and the window would not become idle without one. The box's text is kept for the
        // check at the end.
        AnswerNextQtMessageBox(DialogAnswer::Ok, &notice);
        QPoint middle = Centre(widget);
        ASSERT_TRUE(DragUrlsOntoQtWindow(widget, middle, {aUrl}, Qt::CopyAction, Qt::NoModifier,
                                         true).accepted);
        // Posted behind the drop, so it runs right after the drop handler, before any call of
        // the worker: the job cannot end meanwhile.
        PostToQtLoop(widget, [&, window, widget, middle] {
            refusedWhileBusy = !DragUrlsOntoQtWindow(widget, middle, {aUrl}, Qt::CopyAction,
                                                     Qt::NoModifier, false).accepted;
            configGreyed = !QtControlWidget(window, ControlConfig)->isEnabled() &&
                           !QtControlWidget(window, ControlPlayWav)->isEnabled() &&
                           GetControlText(window, ControlCloseStop) == "Stop";
            PollQt(
                [window] {
                    // Both are asked for, since the end of a job reaches the window in separate
                    // calls: the caption alone could be back while the controls are still
                    // disabled.
                    return GetControlText(window, ControlCloseStop) == "Close" &&
                           IsControlEnabled(window, ControlConfig);
                },
                [&, window, widget, middle] {
                    auto* list =
                        static_cast<QTreeWidget*>(QtControlWidget(window, ControlResultsList));
                    // The buttons are read right after this, without a return to the loop, so they
                    // must be updated during the selection itself.
                    list->setCurrentItem(list->topLevelItem(0));
                    playEnabledOnSelection =
                        QtControlWidget(window, ControlPlayWav)->isEnabled() &&
                        QtControlWidget(window, ControlPlayOgg)->isEnabled();
                    // The next job is under way when the close box is pressed.
                    DragUrlsOntoQtWindow(widget, middle, {kickUrl}, Qt::CopyAction,
                                         Qt::NoModifier, true);
                    PostToQtLoop(widget, [&, window, widget] {
                        // Checked just before the close. Had the job not started, or already
                        // ended, closing would prove nothing about stopping one.
                        secondJobRunning = GetControlText(window, ControlCloseStop) == "Stop" &&
                                           batchJob.busy.load();
                        CloseQtWindowFromFrame(widget);
                    });
                });
        });
    });
    AppInstance instance;
    instance.dialogBackend = &QtDialogBackend();
    // Real widgets but headless sound, so the test needs no audio device.
    instance.soundBackend = &HeadlessSoundBackend();
    instance.executableFolder = bin;
    EXPECT_EQ(RunDropWindow(instance), 1);

    EXPECT_EQ(caption, "Velmorandquist");
    // Only the start of the label is compared, since the date after it changes with the build;
    // rfind from position 0 finds the text at the very beginning or not at all.
    EXPECT_EQ(label.rfind("version.0.8.2.0 - ", 0), 0u) << label;
    EXPECT_TRUE(refusedWhileBusy);
    EXPECT_TRUE(configGreyed);
    EXPECT_EQ(notice.text, "Completed.");
    EXPECT_TRUE(playEnabledOnSelection);
    EXPECT_TRUE(fixture::IsOggFile(snd + "/a.ogg"));
    EXPECT_TRUE(secondJobRunning);
    // RunDropWindow has returned, so the worker must have ended too. Otherwise it would go on with
    // a window that is gone and with files that TearDown is about to delete.
    EXPECT_FALSE(batchJob.busy.load());
    EXPECT_TRUE(HiddenNames(snd).empty());
    EXPECT_EQ(fixture::ReadFileBytes(snd + "/kick.ogg"), fixture::TextBytes("previous"));
    // Handles what is still queued, so that a window about to be hidden is not counted as left
    // open.
    QApplication::processEvents();
    for (QWidget* left : QtTopLevelWindows()) {
        EXPECT_FALSE(left->isVisible()) << left->windowTitle().toStdString();
    }
}

}  // namespace
