// The batch job on real files in a temporary folder, driven through the headless drop window
// exactly as the drop handler starts it; and the file and thread services it stands on.

#include "app/window_job_events.h"
#include "batch/batch_job.h"
#include "batch/ogg_encoder.h"
#include "batch/job_runner.h"
#include "platform/dialog.h"
#include "platform/file_system.h"
#include "platform/headless/headless_dialog.h"
#include "platform/output_names.h"
#include "platform/worker_thread.h"
#include "resources/dialog_templates.h"
#include "resources/resource_ids.h"
#include "settings/config_file.h"
#include "tests/support/process_status.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#if !defined(_WIN32)
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace {

using fixture::Bytes;

constexpr int CellCount = 7;
#if !defined(_WIN32)
constexpr uid_t NobodyId = 65534;
#endif

std::filesystem::path FileSystemPath(const std::string& path) {
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
}

// Hidden entries anywhere below folder: what an encoder's temporary file would leave.
std::vector<std::string> HiddenEntries(const std::string& folder) {
    std::vector<std::string> found;
    for (const std::string& name : fixture::ListFolder(folder)) {
        std::string path = folder + "/" + name;
        std::error_code error;
        if (name[0] == '.') {
            found.push_back(path);
        } else if (std::filesystem::symlink_status(FileSystemPath(path), error).type() ==
                   std::filesystem::file_type::directory) {
            std::vector<std::string> deeper = HiddenEntries(path);
            found.insert(found.end(), deeper.begin(), deeper.end());
        }
    }
    return found;
}

// ---- One job, started as the drop handler starts it

std::vector<std::string> jobInputs;
// The window's record, as the window keeps it, for the window's side of the job's events.
DropWindow jobWindow;
int playButtonUpdates = 0;
bool busyAtPlayButtonUpdate = true;
bool configEnabledAtPlayButtonUpdate = true;
// For a child process, which has no test to fail: every failed source's reason on stderr.
bool printFailures = false;

// The window's end without its Play buttons: the job's idle step, recorded where the window
// updates them, after busy was cleared and before Config comes back.
void RecordIdle(void* context) {
    ++playButtonUpdates;
    busyAtPlayButtonUpdate = batchJob.busy.load();
    configEnabledAtPlayButtonUpdate = IsControlEnabled(jobWindow.dialog, ControlConfig);
    DialogJobIdle(context);
}

// The job's starts and ends of sources, in the order the workers report them.
std::mutex sourceLogLock;
std::vector<std::string> sourceLog;

void LogSource(const char* what, int row) {
    std::lock_guard<std::mutex> guard(sourceLogLock);
    sourceLog.push_back(std::string(what) + " " + std::to_string(row));
}

void RecordStarted(void* context, int row) {
    LogSource("start", row);
    DialogJobSourceStarted(context, row);
}

void ShowOutcome(void* context, int row, int64_t oggResult, const SourceFailure& failure) {
    LogSource("end", row);
    if (printFailures && oggResult == OggResultError) {
        std::fprintf(stderr, "row %d: %s\n", row,
                     failure.read.fault != WavFault::None
                         ? DescribeWavFailure(failure.read).c_str()
                         : DescribeOggFailure(failure.encode, "the .ogg").c_str());
    }
    DialogJobSourceOutcome(context, row, oggResult, failure);
}

JobEvents testJobEvents = {
    nullptr,
    DialogJobStarting,
    DialogJobBusy,
    DialogJobCounter,
    DialogJobSourceCollected,
    RecordStarted,
    DialogJobSourceFormat,
    ShowOutcome,
    DialogJobAskOverwrite,
    DialogJobListEnded,
    DialogJobEnding,
    RecordIdle,
};

// The workers of the next job; 1 is the window's one source after another.
int jobCount = 1;

void RunJobThenEnd() {
    RunBatchJob(jobCount);
    EndModalDialog(jobWindow.dialog, 0);
}

bool DropProc(DialogWindow* dialog, const DialogEvent& event) {
    if (event.message != DialogMessage::Init) {
        return false;
    }
    jobWindow.dialog = dialog;
    jobWindow.results = SetupResultsList(dialog);
    ClearStopRequests();
    testJobEvents.context = &jobWindow;
    BeginBatchJob(testJobEvents, jobInputs);
    if (!StartWorkerThread(RunJobThenEnd)) {
        EndModalDialog(dialog, -2);
    }
    return true;
}

struct JobRun {
    HeadlessDialogState state;
    std::vector<std::vector<std::string>> rows;  // seven cells each
    std::string find, ok, skip, error;
    int notices = 0;                     // "Completed." boxes
    std::vector<HeadlessMessageBox> questions;  // "Overwrite?" boxes
    bool cancelRequested = false;
};

std::string ControlTextOf(const HeadlessDialogState& state, int id) {
    const HeadlessControl* control = FindHeadlessControl(state, id);
    return control != nullptr ? control->text : "(missing)";
}

// Whatever the job's end, the window must be idle again and the job's record empty.
void ExpectIdle(const HeadlessDialogState& state) {
    EXPECT_EQ(ControlTextOf(state, ControlCloseStop), "Close");
    EXPECT_TRUE(state.dropsAccepted);
    const HeadlessControl* config = FindHeadlessControl(state, ControlConfig);
    ASSERT_NE(config, nullptr);
    EXPECT_TRUE(config->enabled);
    EXPECT_FALSE(batchJob.busy.load());
    EXPECT_TRUE(batchJob.byWorker.sourcePaths.empty());
    EXPECT_EQ(batchJob.byWorker.sourcePaths.capacity(), 0u);
    // The Play buttons are updated once, after busy was cleared and before Config comes back.
    EXPECT_EQ(playButtonUpdates, 1);
    EXPECT_FALSE(busyAtPlayButtonUpdate);
    EXPECT_FALSE(configEnabledAtPlayButtonUpdate);
}

JobRun RunJob(const std::string& path, int32_t policy, HeadlessAnswerer answerer = {},
              HeadlessObserver observer = {}) {
    const bool severalInputs = !jobInputs.empty();
    if (!severalInputs) {
        jobInputs = {path};
    }
    currentConfig.quality = 0.3f;
    currentConfig.existingOggPolicy = policy;
    playButtonUpdates = 0;
    {
        std::lock_guard<std::mutex> guard(sourceLogLock);
        sourceLog.clear();
    }
    SetHeadlessAnswerer(answerer);
    SetHeadlessObserver(observer);
    int result = RunModalDialog(HeadlessDialogBackend(), *FindDialogTemplate(DropDialogName),
                                nullptr, DropProc, 0);
    SetHeadlessObserver({});
    SetHeadlessAnswerer({});
    if (!severalInputs) {
        jobInputs.clear();
    }
    EXPECT_EQ(result, 0);

    JobRun run;
    run.state = GetHeadlessDialogState(jobWindow.dialog);
    if (const HeadlessControl* list = FindHeadlessControl(run.state, ControlResultsList)) {
        for (const HeadlessRow& row : list->rows) {
            std::vector<std::string> cells = row.cells;
            cells.resize(CellCount);
            run.rows.push_back(cells);
        }
    }
    run.find = ControlTextOf(run.state, ControlFindCount);
    run.ok = ControlTextOf(run.state, ControlOkCount);
    run.skip = ControlTextOf(run.state, ControlSkipCount);
    run.error = ControlTextOf(run.state, ControlErrorCount);
    for (const HeadlessMessageBox& box : run.state.messageBoxes) {
        if (box.caption == "wav -> ogg") {
            EXPECT_EQ(box.text, "Completed.");
            EXPECT_EQ(box.buttons, MessageButtons::Ok);
            EXPECT_EQ(box.icon, MessageIcon::Information);
            ++run.notices;
        } else {
            EXPECT_EQ(box.caption, "Overwrite?");
            EXPECT_EQ(box.buttons, MessageButtons::YesNoCancel);
            EXPECT_EQ(box.icon, MessageIcon::Question);
            run.questions.push_back(box);
        }
    }
    run.cancelRequested = batchJob.cancelRequested.load();
    ExpectIdle(run.state);
    return run;
}

// Answers every overwrite question with answer, and the notice with OK.
HeadlessAnswerer Answering(DialogAnswer answer) {
    return [answer](const std::string&, const std::string&, MessageButtons buttons,
                    MessageIcon) {
        return buttons == MessageButtons::Ok ? DialogAnswer::Ok : answer;
    };
}

bool HasFormat(const std::vector<std::string>& row) {
    return !row[1].empty() && !row[2].empty() && !row[3].empty();
}

// Only the name and the WAV size: the job never took this source up.
bool Untouched(const std::vector<std::string>& row) {
    return !row[0].empty() && !row[4].empty() && row[1].empty() && row[2].empty() &&
           row[3].empty() && row[5].empty() && row[6].empty();
}

// The outcome cell of a converted source: the Ogg size, in KiB.
bool ShowsOggSize(const std::vector<std::string>& row) {
    return !row[5].empty() && row[5] != "error" && row[5] != "skip" && row[5] != "<-";
}

// The outcome cell shows the size of exactly that file, in KiB to two decimals.
bool ShowsSizeOf(const std::vector<std::string>& row, const std::string& path) {
    std::error_code error;
    const uintmax_t size = std::filesystem::file_size(FileSystemPath(path), error);
    if (!ShowsOggSize(row) || error) {
        return false;
    }
    double shown = std::strtod(row[5].c_str(), nullptr);
    return std::abs(shown - static_cast<double>(size) / 1024.0) < 0.006;
}

class BatchJobTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
    }
    void TearDown() override {
#if !defined(_WIN32)
        for (const std::string& locked : lockedFolders) {
            chmod(locked.c_str(), 0755);
        }
#endif
        fixture::RemoveFolder(root);
    }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }
    void Folder(const std::string& relative) const {
#if defined(_WIN32)
        ASSERT_TRUE(CreateFolder(Path(relative))) << relative;
#else
        ASSERT_EQ(mkdir(Path(relative).c_str(), 0755), 0) << relative;
#endif
    }
    void File(const std::string& relative, const Bytes& bytes) const {
        ASSERT_TRUE(fixture::WriteFileBytes(Path(relative), bytes)) << relative;
    }

    std::string root;
    std::vector<std::string> lockedFolders;
};

// ---- The platform services

TEST(FileSystemTest, NamePartsComeFromTheLastComponentOnly) {
    struct Case {
        const char* path;
        const char* extension;
        const char* fileName;
        const char* withoutExtension;
    } cases[] = {
        {"/snd/kick.wav", ".wav", "kick.wav", "/snd/kick"},
        {"/snd/a.b.wav", ".wav", "a.b.wav", "/snd/a.b"},
        {"/snd/KICK.WAV", ".WAV", "KICK.WAV", "/snd/KICK"},
        {"/snd.d/kick", "", "kick", "/snd.d/kick"},
        {"/snd/kick.wav.bak", ".bak", "kick.wav.bak", "/snd/kick.wav"},
        {"kick", "", "kick", "kick"},
        {"/snd/trailing.", ".", "trailing.", "/snd/trailing"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(PathExtension(c.path), c.extension);
        EXPECT_EQ(PathFileName(c.path), c.fileName);
        EXPECT_EQ(PathWithoutExtension(c.path), c.withoutExtension);
    }
}

// Each name before the next: case does not count until it is all that differs, a character
// counts in upper case (so "_" comes after the letters), and bytes that are not UTF-8 come last.
TEST(FileSystemTest, FolderNamesSortCaseInsensitivelyInUpperCaseThenByBytes) {
    const std::vector<std::string> sorted = {
        "A.WAV",  "a.wav",          "a2.wav",         "aB.wav",       "a_b.wav",
        "b",      "b.wav",          "Z",              "\xC3\x89.wav", "\xC3\xA9.wav",
        "\xE9\x9F\xB3.wav", "\xE9.wav", "\xFF.wav",
    };
    for (size_t i = 0; i < sorted.size(); ++i) {
        EXPECT_FALSE(FolderNameBefore(sorted[i], sorted[i])) << sorted[i];
        for (size_t j = i + 1; j < sorted.size(); ++j) {
            EXPECT_TRUE(FolderNameBefore(sorted[i], sorted[j])) << sorted[i] << " " << sorted[j];
            EXPECT_FALSE(FolderNameBefore(sorted[j], sorted[i])) << sorted[j] << " " << sorted[i];
        }
    }
}

// What a folder that ignores letter case takes for one name: letters of either case beside
// each other, whatever the alphabet; never two different letters, an accent more or less, or
// bytes that are not UTF-8 read as another encoding's letters.
TEST(OutputNamesTest, FoldingMakesOneOfEveryCasingAndNothingElse) {
    struct Case {
        const char* a;
        const char* b;
        bool same;
    } cases[] = {
        {"kick.ogg", "KICK.OGG", true},
        {"Ärger.ogg", "äRGER.ogg", true},
        {"Łódź.ogg", "ŁÓDŹ.ogg", true},
        {"Việt.ogg", "VIỆT.ogg", true},
        {"ΣΟΦΊΑ.ogg", "σοφία.ogg", true},
        {"Ёж Привет.ogg", "ёж пРИВЕТ.ogg", true},
        {"Straße.ogg", "STRASSE.ogg", true},
        {"İzmir.ogg", "izmir.ogg", true},
        {"ＷＡＶ.ogg", "ｗａｖ.ogg", true},
        {"\xFF"
         "A.ogg",
         "\xFF"
         "a.ogg",
         true},
        {"a.ogg", "b.ogg", false},
        {"a.ogg", "á.ogg", false},
        {"e.ogg", "ё.ogg", false},
        {"\xC9.ogg", "\xE9.ogg", false},  // É and é in Latin-1, which is no UTF-8
        {"\xC3.ogg", "\xE3.ogg", false},
        {"日本語.ogg", "日本人.ogg", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.a) + " " + c.b);
        EXPECT_EQ(FoldNameCase(c.a) == FoldNameCase(c.b), c.same);
    }
    // Bytes that are not UTF-8 stay as they are.
    EXPECT_EQ(FoldNameCase("\xC3(\xFF\xE2\x82"
                           "Z"),
              "\xC3(\xFF\xE2\x82"
              "z");
}

// The share at the edges: exactly, for the largest sizes too, where done × 100 passes 64 bits.
TEST(JobProgressTest, TheShareIsRoundedDownExactlyForEverySize) {
    constexpr uint64_t most = UINT64_MAX;
    constexpr uint64_t hundredth = most / 100;  // 100 × it falls 15 short of most
    struct Case {
        uint64_t done;
        uint64_t total;
        int percent;
    } cases[] = {
        {0, 0, 100},
        {0, 10, 0},
        {5, 10, 50},
        {1, 3, 33},
        {2, 3, 66},
        {11, 10, 100},
        {1, most, 0},
        {most / 3, most, 33},
        {most - 615, most, 99},
        {most - 1, most, 99},
        {most, most, 100},
        {(most >> 1), most - 1, 50},
        {37 * hundredth, 100 * hundredth, 37},
        {37 * hundredth, most, 36},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + " of " + std::to_string(c.total));
        JobProgress progress;
        progress.wavBytes = c.total;
        progress.wavBytesDone = c.done;
        EXPECT_EQ(EncodedPercent(progress), c.percent);
    }
}

// FIFOs and symbolic links, which Windows lacks or lets few users make.
#if !defined(_WIN32)
TEST_F(BatchJobTest, SizeAndExistenceLookAtExactlyTheNamedFile) {
    File("a1.wav", fixture::TextBytes("12345"));
    File("b*?.wav", fixture::TextBytes("1234567"));
    Folder("folder.wav");
    ASSERT_EQ(symlink("a1.wav", Path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("missing.wav", Path("dangling.wav").c_str()), 0);
    // The whole size, beyond 32 bits; a sparse file takes no room.
    int fd = open(Path("huge.wav").c_str(), O_CREAT | O_WRONLY, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(ftruncate(fd, (off_t{1} << 32) + 10), 0);
    close(fd);
    // No writer: opening it for its size must not wait for one.
    ASSERT_EQ(mkfifo(Path("fifo.wav").c_str(), 0644), 0);

    struct Case {
        const char* name;
        uint64_t size;
        bool exists;
    } cases[] = {
        {"a1.wav", 5, true},       {"b*?.wav", 7, true},    {"a?.wav", 0, false},
        {"a*", 0, false},          {"*", 0, false},         {"folder.wav", 0, true},
        {"link.wav", 5, true},     {"dangling.wav", 0, true},
        {"huge.wav", (uint64_t{1} << 32) + 10, true},       {"fifo.wav", 0, true},
        {"missing.wav", 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QueryFileSize(Path(c.name)), c.size);
        EXPECT_EQ(FileExists(Path(c.name)), c.exists);
    }
}

TEST_F(BatchJobTest, ListingNeverTakesALinkForAFolder) {
    Folder("sub");
    File("plain.wav", fixture::TextBytes("x"));
    ASSERT_EQ(symlink("sub", Path("to-sub").c_str()), 0);
    ASSERT_EQ(symlink("plain.wav", Path("to-plain.wav").c_str()), 0);

    int error = 0;
    FolderListing* listing = OpenFolderListing(root, error);
    ASSERT_NE(listing, nullptr);
    std::vector<std::string> names;
    std::vector<std::string> folders;
    FolderEntry entry;
    while (NextFolderEntry(listing, entry)) {
        names.push_back(entry.name);
        if (entry.isFolder) {
            folders.push_back(entry.name);
        }
    }
    EXPECT_EQ(FolderListingError(listing), 0);  // the end, not a read error
    CloseFolderListing(listing);
    EXPECT_EQ(listing, nullptr);
    EXPECT_EQ(folders, (std::vector<std::string>{"sub"}));
    EXPECT_EQ(names, (std::vector<std::string>{"plain.wav", "sub", "to-plain.wav", "to-sub"}));

    // A FIFO in a folder's place is refused at once, not waited on.
    ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0644), 0);
    for (const char* name : {"plain.wav", "fifo"}) {
        SCOPED_TRACE(name);
        error = 0;
        EXPECT_EQ(OpenFolderListing(Path(name), error), nullptr);
        EXPECT_EQ(error, ENOTDIR);
    }
}

std::mutex workerMutex;
std::condition_variable workerDone;
bool workerRan = false;
int workerNice = 0;
pid_t workerThreadId = 0;

void RecordWorker() {
    std::lock_guard<std::mutex> lock(workerMutex);
    errno = 0;
    workerNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    workerThreadId = gettid();
    workerRan = true;
    workerDone.notify_all();
}

TEST(WorkerThreadTest, RunsTheEntryAtTheLowestPriorityOnItsOwnThread) {
    int ownNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
    ASSERT_TRUE(StartWorkerThread(RecordWorker));
    std::unique_lock<std::mutex> lock(workerMutex);
    ASSERT_TRUE(workerDone.wait_for(lock, std::chrono::seconds(30), [] { return workerRan; }));
    EXPECT_EQ(workerNice, 19);
    EXPECT_NE(workerThreadId, gettid());
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())), ownNice);
}

#endif

// ---- The job

TEST_F(BatchJobTest, FolderDropCollectsEveryWavBelowItInNameOrder) {
    File("d.wav", Bytes());
    File("c.wav.bak", fixture::MakeSmallWav(1, 16, 22050));
    Folder("s");
    File("s/e.wav", fixture::MakeSmallWav(2, 16, 44100));
    File("B.WAV", fixture::MakeSmallWav(2, 8, 11025));
    File("a.wav", fixture::MakeSmallWav(1, 16, 22050));

    // s/e.wav at the place where s comes in its parent.
    const std::vector<std::string> expected = {"a.wav", "B.WAV", "s/e.wav"};
    JobRun run = RunJob(root, Overwrite);

    std::vector<std::string> names;
    for (const auto& row : run.rows) {
        names.push_back(row[0]);
        EXPECT_TRUE(ShowsOggSize(row)) << row[0] << ": " << row[5];
        EXPECT_FALSE(row[6].empty()) << row[0];
    }
    EXPECT_EQ(names, expected);
    EXPECT_EQ(run.find, "3");
    EXPECT_EQ(run.ok, "3");
    EXPECT_EQ(run.skip, "0");
    EXPECT_EQ(run.error, "0");
    EXPECT_EQ(run.notices, 1);
    EXPECT_EQ(batchJob.droppedFolderLength.load(), static_cast<int32_t>(root.size()));

    // The format cells, per source.
    for (const auto& row : run.rows) {
        std::vector<std::string> format = {row[1], row[2], row[3]};
        if (row[0] == "a.wav") {
            EXPECT_EQ(format, (std::vector<std::string>{"1", "16", "22050"}));
        } else if (row[0] == "B.WAV") {
            EXPECT_EQ(format, (std::vector<std::string>{"2", "8", "11025"}));
        } else {
            EXPECT_EQ(format, (std::vector<std::string>{"2", "16", "44100"}));
        }
    }
    EXPECT_TRUE(fixture::IsOggFile(Path("a.ogg")));
    EXPECT_TRUE(fixture::IsOggFile(Path("B.ogg")));
    EXPECT_TRUE(fixture::IsOggFile(Path("s/e.ogg")));
    EXPECT_FALSE(FileExists(Path("c.wav.ogg")));
    EXPECT_FALSE(FileExists(Path("d.ogg")));
    EXPECT_TRUE(HiddenEntries(root).empty());
}

TEST_F(BatchJobTest, NamesWithSpacesJapaneseLettersAndLongPathsConvert) {
    // A single file: the row shows its file-name part.
    File("take one 日本語.wav", fixture::MakeSmallWav(2, 16, 44100));
    JobRun single = RunJob(Path("take one 日本語.wav"), Overwrite);
    ASSERT_EQ(single.rows.size(), 1u);
    EXPECT_EQ(single.rows[0][0], "take one 日本語.wav");
    EXPECT_TRUE(ShowsOggSize(single.rows[0]));
    EXPECT_EQ(batchJob.droppedFolderLength.load(), 0);
    EXPECT_TRUE(fixture::IsOggFile(Path("take one 日本語.ogg")));

    // Far beyond 259 characters, below a dropped folder.
    std::string first(120, 'f');
    std::string second = "second " + std::string(110, 's');
    std::string name = std::string(100, 'n') + ".wav";
    Folder("deep");
    Folder("deep/" + first);
    Folder("deep/" + first + "/" + second);
    std::string relative = first + "/" + second + "/" + name;
    File("deep/" + relative, fixture::MakeSmallWav(1, 8, 8000));
    ASSERT_GT(Path("deep/" + relative).size(), 300u);

    JobRun deep = RunJob(Path("deep"), Overwrite);
    ASSERT_EQ(deep.rows.size(), 1u);
    EXPECT_EQ(deep.rows[0][0], relative);
    EXPECT_TRUE(ShowsOggSize(deep.rows[0]));
    EXPECT_TRUE(fixture::IsOggFile(Path("deep/" + first + "/" + second + "/" + std::string(100, 'n') +
                               ".ogg")));
}

TEST_F(BatchJobTest, SingleFileDropOfNoWavOrOfAnEmptyFile) {
    // Any dropped file is taken, whatever its extension, and then fails as a WAV file.
    File("notes.txt", fixture::TextBytes("0123456789"));
    JobRun notes = RunJob(Path("notes.txt"), Overwrite);
    ASSERT_EQ(notes.rows.size(), 1u);
    EXPECT_EQ(notes.rows[0][0], "notes.txt");
    EXPECT_EQ(notes.rows[0][5], "error");
    EXPECT_FALSE(HasFormat(notes.rows[0]));
    EXPECT_EQ(notes.rows[0][6], "");
    EXPECT_EQ(notes.find, "1");
    EXPECT_EQ(notes.error, "1");
    EXPECT_EQ(notes.ok, "0");
    EXPECT_EQ(notes.notices, 1);
    EXPECT_FALSE(FileExists(Path("notes.ogg")));

    // An empty file is not collected: the job ends silently.
    File("empty.wav", Bytes());
    for (const std::string& dropped : {Path("empty.wav"), Path("missing.wav")}) {
        SCOPED_TRACE(dropped);
        JobRun empty = RunJob(dropped, Overwrite);
        EXPECT_TRUE(empty.rows.empty());
        EXPECT_EQ(empty.notices, 0);
        EXPECT_EQ(empty.find + empty.ok + empty.skip + empty.error, "0000");
    }
}

TEST_F(BatchJobTest, SourcesThatFailNeverEndTheJob) {
    // Not a WAV file: no format. A folder where the .ogg would go: read, then the write fails.
    Folder("tree");
    File("tree/bad.wav", fixture::TextBytes(std::string(100, 'x')));
    File("tree/blocked.wav", fixture::MakeSmallWav(1, 16, 22050));
    Folder("tree/blocked.ogg");
    File("tree/good.wav", fixture::MakeSmallWav(1, 16, 22050));

    JobRun run = RunJob(Path("tree"), Overwrite);
    ASSERT_EQ(run.rows.size(), 3u);
    for (const auto& row : run.rows) {
        SCOPED_TRACE(row[0]);
        if (row[0] == "bad.wav") {
            EXPECT_EQ(row[5], "error");
            EXPECT_FALSE(HasFormat(row));
        } else if (row[0] == "blocked.wav") {
            EXPECT_EQ(row[5], "error");
            EXPECT_TRUE(HasFormat(row));
            EXPECT_EQ(row[6], "");
        } else {
            EXPECT_TRUE(ShowsOggSize(row));
        }
    }
    EXPECT_EQ(run.ok, "1");
    EXPECT_EQ(run.error, "2");
    EXPECT_EQ(run.notices, 1);
    EXPECT_TRUE(HiddenEntries(Path("tree")).empty());
}

TEST_F(BatchJobTest, PoliciesForAnExistingOgg) {
    enum class Result { New, Replaced, Skipped, Cancelled };
    struct Case {
        const char* name;
        bool oggExists;
        int32_t policy;
        DialogAnswer answer;  // to the overwrite question
        bool asked;
        Result result;
    } cases[] = {
        {"no ogg, Overwrite", false, Overwrite, DialogAnswer::Cancel, false, Result::New},
        {"no ogg, Skip", false, Skip, DialogAnswer::Cancel, false, Result::New},
        {"no ogg, Ask", false, Ask, DialogAnswer::Cancel, false, Result::New},
        {"no ogg, policy 7", false, 7, DialogAnswer::Cancel, false, Result::New},
        {"ogg, Overwrite", true, Overwrite, DialogAnswer::Cancel, false, Result::Replaced},
        {"ogg, Skip", true, Skip, DialogAnswer::Cancel, false, Result::Skipped},
        {"ogg, Ask, Yes", true, Ask, DialogAnswer::Yes, true, Result::Replaced},
        {"ogg, Ask, No", true, Ask, DialogAnswer::No, true, Result::Skipped},
        {"ogg, Ask, Cancel", true, Ask, DialogAnswer::Cancel, true, Result::Cancelled},
        // A question that cannot be shown (the window is gone) must not overwrite either.
        {"ogg, Ask, no box", true, Ask, DialogAnswer::None, true, Result::Cancelled},
        {"ogg, policy 7", true, 7, DialogAnswer::Cancel, false, Result::Replaced},
        {"ogg, policy -1", true, -1, DialogAnswer::Cancel, false, Result::Replaced},
    };
    const Bytes previous = fixture::TextBytes("the previous ogg file");
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "case" + std::to_string(index++);
        Folder(folder);
        std::string wav = Path(folder + "/kick.wav");
        std::string ogg = Path(folder + "/kick.ogg");
        File(folder + "/kick.wav", fixture::MakeSmallWav(2, 16, 44100));
        if (c.oggExists) {
            File(folder + "/kick.ogg", previous);
        }

        JobRun run = RunJob(wav, c.policy, Answering(c.answer));

        ASSERT_EQ(run.rows.size(), 1u);
        const auto& row = run.rows[0];
        // The source is read before the existing file is looked at, whatever follows.
        EXPECT_EQ((std::vector<std::string>{row[1], row[2], row[3]}),
                  (std::vector<std::string>{"2", "16", "44100"}));
        ASSERT_EQ(run.questions.size(), c.asked ? 1u : 0u);
        if (c.asked) {
            EXPECT_EQ(run.questions[0].text, ogg);
        }
        bool written = c.result == Result::New || c.result == Result::Replaced;
        if (written) {
            EXPECT_TRUE(fixture::IsOggFile(ogg));
            EXPECT_TRUE(ShowsSizeOf(row, ogg)) << row[5];
        } else {
            EXPECT_EQ(fixture::ReadFileBytes(ogg), previous);
            EXPECT_EQ(row[5], c.result == Result::Skipped ? "skip" : "<-");
            EXPECT_EQ(row[6], "");
        }
        EXPECT_EQ(run.ok, written ? "1" : "0");
        EXPECT_EQ(run.skip, c.result == Result::Skipped ? "1" : "0");
        EXPECT_EQ(run.error, "0");
        EXPECT_EQ(run.notices, c.result == Result::Cancelled ? 0 : 1);
        EXPECT_EQ(run.cancelRequested, c.result == Result::Cancelled);
        EXPECT_EQ(fixture::ListFolder(Path(folder)),
                  (std::vector<std::string>{"kick.ogg", "kick.wav"}));
    }
}

// Windows names hold no "*" or "?".
#if !defined(_WIN32)
TEST_F(BatchJobTest, StarAndQuestionMarkAreOrdinaryLettersInNames) {
    // As patterns, "take*.ogg" would find take1.ogg and "mix?.ogg" mixA.ogg, and Skip would
    // pass over sources that have no Ogg file at all.
    File("take*.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("mix?.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("take1.ogg", fixture::TextBytes("not ours"));
    File("mixA.ogg", fixture::TextBytes("not ours either"));

    JobRun run = RunJob(root, Skip);
    ASSERT_EQ(run.rows.size(), 2u);
    for (const auto& row : run.rows) {
        EXPECT_TRUE(ShowsOggSize(row)) << row[0] << ": " << row[5];
    }
    EXPECT_EQ(run.ok, "2");
    EXPECT_EQ(run.skip, "0");
    EXPECT_TRUE(fixture::IsOggFile(Path("take*.ogg")));
    EXPECT_TRUE(fixture::IsOggFile(Path("mix?.ogg")));
    EXPECT_EQ(fixture::ReadFileBytes(Path("take1.ogg")), fixture::TextBytes("not ours"));
}
#endif

// Sets cancelRequested once, at the moment when moment says so; the job waits for every
// window operation, so it sees the stop at its very next poll.
HeadlessObserver StopWhen(std::function<bool(DialogWindow*, const HeadlessChange&)> moment) {
    return [moment](DialogWindow* dialog, const HeadlessChange& change) {
        if (dialog == jobWindow.dialog && moment(dialog, change)) {
            batchJob.cancelRequested = true;
        }
    };
}

std::function<bool(DialogWindow*, const HeadlessChange&)> CounterShows(int id, int value) {
    return [id, value](DialogWindow* dialog, const HeadlessChange& change) {
        return change.operation == HeadlessOperation::ControlText && change.id == id &&
               GetControlText(dialog, id) == std::to_string(value);
    };
}

// Row's source has been read and its format shown: the next step is its encoding.
std::function<bool(DialogWindow*, const HeadlessChange&)> SourceRead(int row) {
    return [row](DialogWindow*, const HeadlessChange& change) {
        return change.operation == HeadlessOperation::ListCellText &&
               change.id == ControlResultsList && change.row == row && change.subItem == 3;
    };
}

// Every window call of the job waits until it is carried out, for the duration of a test
// whose stops must act at the moment of their change: the counters and cells are otherwise
// posted, and the job would already be a step further on.
struct ScopedCallsWait {
    ScopedCallsWait() { SetHeadlessCallsWait(true); }
    ~ScopedCallsWait() { SetHeadlessCallsWait(false); }
};

TEST_F(BatchJobTest, StopsEndTheJobAndLeaveNoCutShortFile) {
    // Each stop acts at the moment of its change, before the job takes its next step.
    ScopedCallsWait callsWait;
    // Per row: o converted, e stopped in its encoding ("error"), - never taken up.
    struct Case {
        const char* name;
        bool deepTree;
        std::function<bool(DialogWindow*, const HeadlessChange&)> moment;
        const char* outcomes;
        bool notice;
    } cases[] = {
        {"before the walk's first entry", true, CounterShows(ControlFindCount, 0), "", false},
        {"inside a deep subfolder", true, CounterShows(ControlFindCount, 1), "-", false},
        {"between two sources", false, CounterShows(ControlOkCount, 1), "o----", false},
        {"encoding the third of five", false, SourceRead(2), "ooe--", false},
        {"encoding the last", false, SourceRead(4), "ooooe", true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string folder = "stop" + std::to_string(index++);
        Folder(folder);
        std::string sources = folder;
        if (c.deepTree) {
            for (const char* level : {"/d1", "/d2", "/d3", "/d4"}) {
                sources += level;
                Folder(sources);
            }
            for (const char* name : {"b", "c", "e"}) {
                File(sources + "/" + name + ".wav", fixture::MakeSmallWav(1, 16, 22050));
            }
        } else {
            for (int i = 0; i < 5; ++i) {
                std::string stem = folder + "/s" + std::to_string(i);
                File(stem + ".wav", fixture::MakeSmallWav(2, 16, 22050, static_cast<uint32_t>(i)));
                File(stem + ".ogg", fixture::TextBytes("previous s" + std::to_string(i)));
            }
        }

        JobRun run = RunJob(Path(folder), Overwrite, {}, StopWhen(c.moment));

        std::string outcomes = c.outcomes;
        ASSERT_EQ(run.rows.size(), outcomes.size());
        int converted = 0;
        int failed = 0;
        for (size_t r = 0; r < outcomes.size(); ++r) {
            const auto& row = run.rows[r];
            SCOPED_TRACE(row[0]);
            std::string stem = row[0].substr(0, row[0].size() - 4);
            std::string ogg = Path(folder + "/" + stem + ".ogg");
            std::string previous = "previous " + stem;
            if (outcomes[r] == 'o') {
                ++converted;
                EXPECT_TRUE(ShowsOggSize(row));
                EXPECT_TRUE(fixture::IsOggFile(ogg));
            } else if (outcomes[r] == 'e') {
                ++failed;
                EXPECT_EQ(row[5], "error");
                EXPECT_TRUE(HasFormat(row));
                EXPECT_EQ(fixture::ReadFileBytes(ogg), fixture::TextBytes(previous));
            } else {
                EXPECT_TRUE(Untouched(row));
                if (!c.deepTree) {
                    EXPECT_EQ(fixture::ReadFileBytes(ogg), fixture::TextBytes(previous));
                }
            }
        }
        EXPECT_EQ(run.find, std::to_string(c.deepTree ? outcomes.size() : 5));
        EXPECT_EQ(run.ok, std::to_string(converted));
        EXPECT_EQ(run.error, std::to_string(failed));
        EXPECT_EQ(run.skip, "0");
        EXPECT_EQ(run.notices, c.notice ? 1 : 0);
        EXPECT_TRUE(HiddenEntries(Path(folder)).empty());
        if (c.deepTree) {
            EXPECT_EQ(fixture::ListFolder(Path(sources)),
                      (std::vector<std::string>{"b.wav", "c.wav", "e.wav"}));
        }
    }
}

// Stops as the window's Stop does: no further source starts, and every encoding under way
// stops at its next piece of input.
HeadlessObserver StopAllWhen(std::function<bool(DialogWindow*, const HeadlessChange&)> moment) {
    auto stopped = std::make_shared<bool>(false);
    return [moment, stopped](DialogWindow* dialog, const HeadlessChange& change) {
        if (!*stopped && dialog == jobWindow.dialog && moment(dialog, change)) {
            *stopped = true;
            batchJob.cancelRequested = true;
            StopEncodings();
        }
    };
}

TEST_F(BatchJobTest, EveryNumberOfJobsEndsAStopAtEachMomentAsItsRulesSay) {
    ScopedCallsWait callsWait;
    enum class Moment { None, Collection, Encoding, LastSource };
    // Per row as above: o converted, e stopped in its encoding, - never taken up; on several
    // workers '?' is any of the three, as the others' sources were wherever they were.
    struct Case {
        const char* name;
        Moment moment;
        const char* oneWorker;
        const char* severalWorkers;
        bool noticeOnOne;  // the one-worker job reaches the end of its list with the last start
        bool noticeOnSeveral;
    } cases[] = {
        {"no stop", Moment::None, "oooo", "oooo", true, true},
        {"during the collection", Moment::Collection, "-", "-", false, false},
        {"during the second encoding", Moment::Encoding, "oe--", "?e??", false, false},
        {"with the last source", Moment::LastSource, "oooe", "???e", true, false},
    };
    int index = 0;
    for (int jobs : {1, 2, 8}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + ", jobs " + std::to_string(jobs));
            const std::string folder = "moment" + std::to_string(index++);
            Folder(folder);
            for (int i = 0; i < 4; ++i) {
                const std::string stem = folder + "/s" + std::to_string(i);
                File(stem + ".wav",
                     fixture::MakeSmallWav(2, 16, 22050, static_cast<uint32_t>(i)));
                File(stem + ".ogg", fixture::TextBytes("previous s" + std::to_string(i)));
            }
            std::function<bool(DialogWindow*, const HeadlessChange&)> moment =
                [](DialogWindow*, const HeadlessChange&) { return false; };
            if (c.moment == Moment::Collection) {
                moment = CounterShows(ControlFindCount, 1);
            } else if (c.moment == Moment::Encoding) {
                moment = SourceRead(1);
            } else if (c.moment == Moment::LastSource) {
                moment = SourceRead(3);
            }
            jobCount = jobs;
            JobRun run = RunJob(Path(folder), Overwrite, {}, StopAllWhen(moment));
            jobCount = 1;

            const std::string outcomes = jobs == 1 ? c.oneWorker : c.severalWorkers;
            ASSERT_EQ(run.rows.size(), outcomes.size());
            int converted = 0;
            int failed = 0;
            for (size_t r = 0; r < outcomes.size(); ++r) {
                const auto& row = run.rows[r];
                SCOPED_TRACE(row[0]);
                const std::string stem = row[0].substr(0, row[0].size() - 4);
                const std::string ogg = Path(folder + "/" + stem + ".ogg");
                char seen = '-';
                if (ShowsSizeOf(row, ogg) && fixture::IsOggFile(ogg)) {
                    seen = 'o';
                    ++converted;
                } else if (row[5] == "error" && HasFormat(row)) {
                    seen = 'e';
                    ++failed;
                } else {
                    EXPECT_TRUE(Untouched(row));
                }
                if (seen != 'o') {
                    EXPECT_EQ(fixture::ReadFileBytes(ogg), fixture::TextBytes("previous " + stem));
                }
                if (outcomes[r] != '?') {
                    EXPECT_EQ(seen, outcomes[r]);
                }
            }
            EXPECT_EQ(run.find, std::to_string(outcomes.size()));
            EXPECT_EQ(run.ok, std::to_string(converted));
            EXPECT_EQ(run.error, std::to_string(failed));
            EXPECT_EQ(run.skip, "0");
            EXPECT_EQ(run.notices, (jobs == 1 ? c.noticeOnOne : c.noticeOnSeveral) ? 1 : 0);
            // What the terminal front end's exit status stands on: a stop is 130 whatever the
            // notice, a whole list without errors 0.
            EXPECT_EQ(run.cancelRequested, c.moment != Moment::None);
            EXPECT_TRUE(HiddenEntries(Path(folder)).empty());
        }
    }
}

// The bar both front ends show is the job's share of WAV bytes encoded, for one worker as for
// several: it follows each source as it is encoded, never moves back, and ends at 100.
TEST_F(BatchJobTest, TheShareOfBytesEncodedRisesThroughEverySourceOnOneWorkerAsOnSeveral) {
    constexpr int sourceCount = 3;
    Folder("snd");
    uint64_t total = 0;
    for (int i = 0; i < sourceCount; ++i) {
        // Equal sizes, so that the shares where one source ends and the next starts are known.
        const Bytes wav = fixture::MakeWavFile(
            2, 44100, 16, fixture::MakeNoise(44100 * 2 + 13, 2, 16, static_cast<uint32_t>(i)));
        File("snd/s" + std::to_string(i) + ".wav", wav);
        total += wav.size();
    }
    for (const int jobs : {1, 2}) {
        SCOPED_TRACE("jobs " + std::to_string(jobs));
        std::atomic<bool> sampling{true};
        std::vector<int> shares;
        // What a front end's timer sees while the job is busy; the last job's figures, of the
        // same sources, must never show then.
        std::thread sampler([&] {
            for (; sampling.load(); std::this_thread::sleep_for(std::chrono::microseconds(200))) {
                if (!batchJob.busy.load()) {
                    continue;
                }
                const JobProgress progress = GetJobProgress();
                if (progress.converting) {
                    EXPECT_EQ(progress.wavBytes, total);
                    shares.push_back(EncodedPercent(progress));
                }
            }
        });
        jobCount = jobs;
        JobRun run = RunJob(Path("snd"), Overwrite);
        jobCount = 1;
        sampling = false;
        sampler.join();
        EXPECT_EQ(run.ok, std::to_string(sourceCount));
        EXPECT_EQ(EncodedPercent(GetJobProgress()), 100);
        ASSERT_FALSE(shares.empty());
        EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()))
            << ::testing::PrintToString(shares);
        // Within a source, not only from one source's end to the next.
        for (int k = 0; k < sourceCount; ++k) {
            const int low = 100 * k / sourceCount;
            const int high = 100 * (k + 1) / sourceCount;
            EXPECT_TRUE(std::any_of(shares.begin(), shares.end(),
                                    [&](int share) { return share > low && share < high; }))
                << "nothing seen between " << low << " and " << high << ": "
                << ::testing::PrintToString(std::set<int>(shares.begin(), shares.end()));
        }
    }
}

// Link loops, folders that cannot be read and the limit of open files are set up with the
// Linux calls.
#if !defined(_WIN32)
TEST_F(BatchJobTest, LinkLoopsAreNotFollowedAndLinksToFilesAreTaken) {
    File("a.wav", fixture::MakeSmallWav(1, 16, 22050));
    Folder("sub");
    File("sub/b.wav", fixture::MakeSmallWav(1, 16, 22050));
    ASSERT_EQ(symlink("..", Path("sub/up").c_str()), 0);
    ASSERT_EQ(symlink(".", Path("self").c_str()), 0);
    ASSERT_EQ(symlink("sub", Path("sub.wav").c_str()), 0);  // a link to a folder, named .wav
    ASSERT_EQ(symlink("sub/b.wav", Path("link.wav").c_str()), 0);
    ASSERT_EQ(symlink("gone.wav", Path("dangling.wav").c_str()), 0);

    JobRun run = RunJob(root, Overwrite);
    std::vector<std::string> names;
    for (const auto& row : run.rows) {
        names.push_back(row[0]);
        EXPECT_TRUE(ShowsOggSize(row)) << row[0];
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "link.wav", "sub/b.wav"}));
    EXPECT_EQ(run.find, "3");
    EXPECT_EQ(run.notices, 1);
    EXPECT_TRUE(fixture::IsOggFile(Path("link.ogg")));
}

// Makes each folder of names inside the one before, starting at folder, through descriptors: the
// path may grow beyond what the system takes whole. Returns the full path of the last.
std::string MakeFolderChain(const std::string& folder, const std::vector<std::string>& names) {
    std::string path = folder;
    int parent = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    for (const std::string& name : names) {
        EXPECT_EQ(mkdirat(parent, name.c_str(), 0755), 0) << path;
        int next = openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        close(parent);
        parent = next;
        path += "/" + name;
    }
    close(parent);
    return path;
}

bool SameEntries(std::vector<UnreadEntry> a, std::vector<UnreadEntry> b) {
    auto key = [](const UnreadEntry& e) { return std::tie(e.path, e.isFolder, e.error); };
    auto before = [&key](const UnreadEntry& x, const UnreadEntry& y) { return key(x) < key(y); };
    std::sort(a.begin(), a.end(), before);
    std::sort(b.begin(), b.end(), before);
    return std::equal(
        a.begin(), a.end(), b.begin(), b.end(),
        [&key](const UnreadEntry& x, const UnreadEntry& y) { return key(x) == key(y); });
}

TEST_F(BatchJobTest, WhatTheWalkCannotReadIsPassedOverAndNotedWithTheReason) {
    // Too long: the folders nest until a path passes what the system takes whole.
    Folder("long");
    File("long/top.wav", fixture::MakeSmallWav(1, 16, 22050));
    std::vector<std::string> levels;
    std::string openable = Path("long");
    while (openable.size() + 201 < PATH_MAX) {
        levels.push_back(std::string(200, static_cast<char>('a' + levels.size())));
        openable += "/" + levels.back();
    }
    MakeFolderChain(Path("long"), levels);
    std::string tooLongFolder = MakeFolderChain(openable, {std::string(200, 'z')});
    // A file in the deepest folder that opens, whose own path is too long.
    std::string fileName = std::string(PATH_MAX - openable.size(), 'f') + ".wav";
    {
        int fd = open(openable.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        int file = openat(fd, fileName.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        ASSERT_GE(file, 0);
        ASSERT_EQ(write(file, "RIFF", 4), 4);
        close(file);
        close(fd);
    }

    // Out of descriptors: none is left from the first row on, and from the second row on there
    // are enough again. The walk holds no descriptor while it is below a folder, so only the
    // folder it opens in between, u0, cannot be read; w.wav after it is still found. (Each row's
    // insertion is waited for, so the limit changes exactly between those steps.)
    Folder("deep");
    File("deep/top.wav", fixture::MakeSmallWav(1, 16, 22050));
    File(MakeFolderChain(Path("deep"), {"u0", "u1"}).substr(root.size() + 1) + "/bottom.wav",
         fixture::MakeSmallWav(1, 16, 22050));
    File("deep/w.wav", fixture::MakeSmallWav(1, 16, 22050));
    rlimit limit{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &limit), 0);
    const rlimit usual = limit;
    int rowsInserted = 0;
    HeadlessObserver noDescriptors = [&](DialogWindow*, const HeadlessChange& change) {
        if (change.operation != HeadlessOperation::ListRowInserted) {
            return;
        }
        if (++rowsInserted == 1) {
            // Below the lowest free descriptor every one is open.
            rlim_t lowestFree = 0;
            while (fcntl(static_cast<int>(lowestFree), F_GETFD) != -1) {
                ++lowestFree;
            }
            limit.rlim_cur = lowestFree;
            setrlimit(RLIMIT_NOFILE, &limit);
        } else {
            setrlimit(RLIMIT_NOFILE, &usual);
        }
    };

    // No permission: a subfolder nobody may read.
    Folder("access");
    File("access/top.wav", fixture::MakeSmallWav(1, 16, 22050));
    Folder("access/locked");
    File("access/locked/b.wav", fixture::MakeSmallWav(1, 16, 22050));
    ASSERT_EQ(chmod(Path("access/locked").c_str(), 0), 0);
    lockedFolders.push_back(Path("access/locked"));

    struct Case {
        const char* name;
        std::string dropped;
        HeadlessObserver observer;
        int error;
        std::vector<std::string> rows;
    } cases[] = {
        {"path too long", Path("long"), {}, ENAMETOOLONG, {"top.wav"}},
        {"no descriptor left", Path("deep"), noDescriptors, EMFILE, {"top.wav", "w.wav"}},
        {"no permission", Path("access"), {}, EACCES, {"top.wav"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Permissions do not hold back root: run that job as nobody, in a tree nobody owns.
        const bool asNobody = c.error == EACCES && geteuid() == 0;
        if (asNobody) {
            for (const char* entry :
                 {"", "/access", "/access/top.wav", "/access/locked", "/access/locked/b.wav"}) {
                ASSERT_EQ(lchown((root + entry).c_str(), NobodyId, NobodyId), 0) << entry;
            }
            ASSERT_EQ(seteuid(NobodyId), 0);
            ASSERT_EQ(opendir(Path("access/locked").c_str()), nullptr);
        }
        JobRun run = RunJob(c.dropped, Overwrite, {}, c.observer);
        setrlimit(RLIMIT_NOFILE, &usual);
        if (asNobody) {
            ASSERT_EQ(seteuid(0), 0);
        }

        // As the window has it: what could be read is converted, and the job completes.
        ASSERT_EQ(run.rows.size(), c.rows.size());
        for (size_t i = 0; i < c.rows.size(); ++i) {
            EXPECT_EQ(run.rows[i][0], c.rows[i]);
            EXPECT_TRUE(ShowsOggSize(run.rows[i])) << c.rows[i];
        }
        EXPECT_EQ(run.notices, 1);
        if (c.error == ENAMETOOLONG) {
            EXPECT_TRUE(SameEntries(batchJob.byWorker.unreadEntries,
                                    {{tooLongFolder, true, ENAMETOOLONG},
                                     {openable + "/" + fileName, false, ENAMETOOLONG}}));
        } else if (c.error == EACCES) {
            EXPECT_TRUE(SameEntries(batchJob.byWorker.unreadEntries, {{Path("access/locked"), true, EACCES}}));
        } else {
            EXPECT_TRUE(SameEntries(batchJob.byWorker.unreadEntries, {{Path("deep/u0"), true, EMFILE}}));
        }
    }

    // The next job starts with no notes of the last one.
    JobRun clean = RunJob(Path("long/top.wav"), Overwrite);
    EXPECT_EQ(clean.rows.size(), 1u);
    EXPECT_TRUE(batchJob.byWorker.unreadEntries.empty());

    // Cut the chain in two, so that removing the tree never meets a path too long.
    ASSERT_EQ(rename((Path("long") + "/" + levels[0] + "/" + levels[1] + "/" + levels[2]).c_str(),
                     Path("cut").c_str()),
              0);
}

#endif

// A WAV header declaring all of size bytes as one data chunk, in a sparse file of that size.
void WriteSparseWav(const std::string& path, uint64_t size) {
    Bytes header = fixture::MakeWavFile(2, 44100, 16, {});
    auto store32 = [&header](size_t offset, uint64_t value) {
        for (size_t i = 0; i < 4; ++i) {
            header[offset + i] = static_cast<uint8_t>(value >> (8 * i));
        }
    };
    store32(4, size - 8);
    store32(40, size - header.size());
    ASSERT_TRUE(fixture::WriteFileBytes(path, header));
    std::error_code error;
    std::filesystem::resize_file(FileSystemPath(path), size, error);
    ASSERT_FALSE(error) << error.message();
}

TEST_F(BatchJobTest, WavFilesOfFourGibibytesAreCollectedWithTheirTrueSize) {
    // The largest sizes RIFF allows; no real 4 GiB is written. The job is stopped as soon as the
    // rows are there, so that nothing is read into memory.
    ScopedCallsWait callsWait;
    constexpr uint64_t FourGibibytes = uint64_t{1} << 32;
    Folder("big");
    WriteSparseWav(Path("big/four.wav"), FourGibibytes);
    WriteSparseWav(Path("big/more.wav"), FourGibibytes + 7);
    struct Case {
        std::string dropped;
        int rows;
    } cases[] = {{Path("big"), 2}, {Path("big/four.wav"), 1}, {Path("big/more.wav"), 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dropped);
        HeadlessObserver stop = StopWhen(CounterShows(ControlFindCount, c.rows));
        // Only for a job that missed its stop: a source taken up loses its samples, so that
        // its reading fails at once instead of filling 4 GiB of memory.
        HeadlessObserver observer = [stop](DialogWindow* dialog, const HeadlessChange& change) {
            stop(dialog, change);
            if (change.operation == HeadlessOperation::ListCellText && change.subItem == 5) {
                ADD_FAILURE() << "the job took up a source it should not have reached";
                std::error_code error;
                std::filesystem::resize_file(
                    FileSystemPath(batchJob.byWorker.sourcePaths[static_cast<size_t>(change.row)]),
                    44, error);
            }
        };
        JobRun run = RunJob(c.dropped, Overwrite, {}, observer);
        ASSERT_EQ(run.rows.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(run.find, std::to_string(c.rows));
        for (const auto& row : run.rows) {
            SCOPED_TRACE(row[0]);
            EXPECT_TRUE(Untouched(row));
            EXPECT_EQ(row[4], row[0] == "four.wav" ? "4194304.00" : "4194304.01");
        }
        EXPECT_EQ(run.notices, 0);
    }
}

// FIFOs are Linux's.
#if !defined(_WIN32)
// Opens the FIFO's writing end if the test is still running after a while: a reader stuck
// waiting for a writer then goes on, and the test fails instead of hanging.
struct FifoWatchdog {
    explicit FifoWatchdog(std::string fifoPath) : path(std::move(fifoPath)) {
        thread = std::thread([this] {
            std::unique_lock<std::mutex> lock(mutex);
            if (!ended.wait_for(lock, std::chrono::seconds(20), [this] { return done; })) {
                fired = true;
                int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                if (fd >= 0) {
                    close(fd);
                }
            }
        });
    }
    // True when the watchdog had to step in.
    bool Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            done = true;
        }
        ended.notify_all();
        thread.join();
        return fired;
    }
    std::string path;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    bool fired = false;
    std::thread thread;
};

TEST_F(BatchJobTest, SourceThatBecameAFifoAfterTheWalkIsAnErrorAtOnce) {
    Folder("snd");
    File("snd/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("snd/b.wav", fixture::MakeSmallWav(1, 16, 22050));
    // The moment b.wav's row is added, the file is replaced by a FIFO no one ever writes to.
    const std::string fifoPath = Path("snd/b.wav");
    HeadlessObserver swap = [&fifoPath](DialogWindow* dialog, const HeadlessChange& change) {
        if (change.operation == HeadlessOperation::ListRowInserted &&
            GetListCellText(dialog, ControlResultsList, change.row, 0) == "b.wav") {
            EXPECT_EQ(unlink(fifoPath.c_str()), 0);
            EXPECT_EQ(mkfifo(fifoPath.c_str(), 0644), 0);
        }
    };
    FifoWatchdog watchdog(fifoPath);
    JobRun run = RunJob(Path("snd"), Overwrite, {}, swap);
    EXPECT_FALSE(watchdog.Stop()) << "the job waited for a writer";

    ASSERT_EQ(run.rows.size(), 2u);
    for (const auto& row : run.rows) {
        SCOPED_TRACE(row[0]);
        if (row[0] == "b.wav") {
            EXPECT_EQ(row[5], "error");
            EXPECT_FALSE(HasFormat(row));
        } else {
            EXPECT_TRUE(ShowsOggSize(row));
        }
    }
    EXPECT_EQ(run.ok, "1");
    EXPECT_EQ(run.error, "1");
    EXPECT_EQ(run.notices, 1);
    EXPECT_FALSE(FileExists(Path("snd/b.ogg")));
}
#endif

// ---- One .ogg however it is spelled, a source never its own output, and memory

// Every case below needs what a Windows test cannot set up: symbolic and hard links, a folder
// that compares names by their bytes, a forked child under an address space limit.
#if !defined(_WIN32)
// Answers the overwrite questions Yes, No, Yes, ... in the order they come, and the notice OK.
HeadlessAnswerer AnsweringInTurn() {
    auto asked = std::make_shared<int>(0);
    return [asked](const std::string&, const std::string&, MessageButtons buttons, MessageIcon) {
        if (buttons == MessageButtons::Ok) {
            return DialogAnswer::Ok;
        }
        return (*asked)++ % 2 == 0 ? DialogAnswer::Yes : DialogAnswer::No;
    };
}

// Several inputs, as the terminal front end gives them, on jobs workers.
JobRun RunInputs(const std::vector<std::string>& inputs, int32_t policy, int jobs,
                 HeadlessAnswerer answerer = {}) {
    jobInputs = inputs;
    jobCount = jobs;
    JobRun run = RunJob(inputs.front(), policy, std::move(answerer));
    jobCount = 1;
    jobInputs.clear();
    return run;
}

std::vector<std::string> QuestionTexts(const JobRun& run) {
    std::vector<std::string> texts;
    for (const HeadlessMessageBox& box : run.questions) {
        texts.push_back(box.text);
    }
    return texts;
}

TEST_F(BatchJobTest, EverySpellingOfOneOutputGivesOnSeveralWorkersWhatOneGives) {
    Folder("dir");
    // K.wav and K.WAV both make K.ogg; the larger one comes first in one case and last in
    // another, so that the larger, started first, must wait for the smaller.
    File("dir/a.wav", fixture::MakeWavFile(1, 22050, 16, fixture::MakeNoise(22050, 1, 16, 1)));
    File("dir/K.wav",
         fixture::MakeWavFile(2, 22050, 16, fixture::MakeNoise(22050 * 3, 2, 16, 2)));
    File("dir/K.WAV", fixture::MakeWavFile(1, 22050, 16, fixture::MakeNoise(11025, 1, 16, 3)));
    ASSERT_EQ(symlink("dir", Path("link").c_str()), 0);
    struct Case {
        const char* name;
        std::vector<std::string> inputs;  // from inside dir
        size_t outputs;                   // the .ogg files they make
    } cases[] = {
        {"./", {"a.wav", "./a.wav"}, 1},
        {"//", {"..//dir//a.wav", "a.wav"}, 1},
        {"dir/..", {"../dir/../dir/a.wav", "a.wav"}, 1},
        {"absolute beside relative", {Path("dir/a.wav"), "a.wav"}, 1},
        {"a folder through a link", {"../link", "."}, 2},
        {"a.wav .", {"a.wav", "."}, 2},
        {"K.wav ./K.WAV", {"K.wav", "./K.WAV"}, 1},
        {"K.WAV ./K.wav", {"K.WAV", "./K.wav"}, 1},
    };
    struct Policy {
        const char* name;
        int32_t policy;
    } policies[] = {{"Skip", Skip}, {"Overwrite", Overwrite}, {"Ask", Ask}};
    char* saved = getcwd(nullptr, 0);
    ASSERT_NE(saved, nullptr);
    ASSERT_EQ(chdir(Path("dir").c_str()), 0);
    for (const Case& c : cases) {
        for (const Policy& p : policies) {
            SCOPED_TRACE(std::string(c.name) + ", " + p.name);
            JobRun runs[2];
            std::vector<Bytes> oggs[2];
            for (int k = 0; k < 2; ++k) {
                unlink("a.ogg");
                unlink("K.ogg");
                runs[k] = RunInputs(c.inputs, p.policy, k == 0 ? 1 : 4,
                                    p.policy == Ask ? AnsweringInTurn() : HeadlessAnswerer{});
                oggs[k] = {fixture::ReadFileBytes("a.ogg"), fixture::ReadFileBytes("K.ogg")};
            }
            EXPECT_EQ(runs[1].rows, runs[0].rows);
            EXPECT_EQ((std::vector<std::string>{runs[1].ok, runs[1].skip, runs[1].error}),
                      (std::vector<std::string>{runs[0].ok, runs[0].skip, runs[0].error}));
            EXPECT_EQ(QuestionTexts(runs[1]), QuestionTexts(runs[0]));
            EXPECT_TRUE(oggs[1] == oggs[0]) << "the .ogg files differ";
            // One worker: the first of each output writes it and every later one finds it.
            const size_t sources = runs[0].rows.size();
            if (p.policy == Skip) {
                EXPECT_EQ(runs[0].ok, std::to_string(c.outputs));
                EXPECT_EQ(runs[0].skip, std::to_string(sources - c.outputs));
            } else if (p.policy == Ask) {
                EXPECT_EQ(runs[0].questions.size(), sources - c.outputs);
            }
        }
    }
    EXPECT_EQ(chdir(saved), 0);
    std::free(saved);
}

// Whether two rows were ever in hand at once, by the job's own report of their starts and ends.
bool InHandAtOnce(const std::vector<std::string>& log, int a, int b) {
    std::set<int> inHand;
    for (const std::string& entry : log) {
        const int row = std::stoi(entry.substr(entry.find(' ') + 1));
        if (entry.rfind("start", 0) == 0) {
            inHand.insert(row);
        } else {
            inHand.erase(row);
        }
        if (inHand.count(a) != 0 && inHand.count(b) != 0) {
            return true;
        }
    }
    return false;
}

// Where the folder compares names by their bytes, outputs that differ only in letter case are
// two files, encoded at once; where it ignores case they are one file, which the sources write
// one after the other, as one worker would. The folder here compares bytes, so a test stands
// in for one that ignores case; then the sources still write two files.
TEST_F(BatchJobTest, OutputsThatDifferInCaseAreOneFileOnlyWhereTheFolderIgnoresCase) {
    EXPECT_FALSE(FolderIgnoresNameCase(root));
    struct Case {
        const char* name;
        const char* first;   // in source order; the larger, so that it is still encoding when
        const char* second;  // the other could start
        bool ignoresCase;
        bool atOnce;
    } cases[] = {
        {"by bytes", "A.WAV", "a.wav", false, true},
        {"by bytes, letters of other alphabets", "Ärger.wav", "äRGER.wav", false, true},
        {"ignoring case", "A.WAV", "a.wav", true, false},
        {"ignoring case, letters of other alphabets", "Ärger.wav", "äRGER.wav", true, false},
        {"ignoring case, two names", "a.wav", "b.wav", true, true},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = "case" + std::to_string(index++);
        Folder(folder);
        File(folder + "/" + c.first,
             fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100 * 2, 2, 16, 1)));
        File(folder + "/" + c.second,
             fixture::MakeWavFile(1, 22050, 16, fixture::MakeNoise(2205, 1, 16, 2)));
        TreatEveryFolderAsIgnoringNameCase(c.ignoresCase);
        jobCount = 4;
        JobRun run = RunJob(Path(folder), Overwrite);
        jobCount = 1;
        TreatEveryFolderAsIgnoringNameCase(false);
        ASSERT_EQ(run.rows.size(), 2u);
        ASSERT_EQ(run.rows[0][0], c.first);
        EXPECT_EQ(InHandAtOnce(sourceLog, 0, 1), c.atOnce);
        EXPECT_EQ(run.ok, "2");
        for (const char* source : {c.first, c.second}) {
            EXPECT_TRUE(fixture::IsOggFile(
                Path(folder + "/" + std::string(PathWithoutExtension(source)) + ".ogg")))
                << source;
        }
    }
}

// The .ogg that a source would make is the source itself: given by name as x.ogg, or reached
// through a link or a second name. It is refused unasked, and the file stays as it was.
TEST_F(BatchJobTest, ASourceIsNeverReplacedByItsOwnOutput) {
    const Bytes wav = fixture::MakeSmallWav(1, 16, 22050);
    struct Case {
        const char* name;
        const char* dropped;
        std::function<bool(const std::string&)> make;  // in the folder given
    } cases[] = {
        {"x.ogg holding a WAV", "x.ogg",
         [&](const std::string& at) { return fixture::WriteFileBytes(at + "/x.ogg", wav); }},
        {"a link in the .ogg's place", "twin.wav",
         [&](const std::string& at) {
             return fixture::WriteFileBytes(at + "/twin.wav", wav) &&
                    symlink("twin.wav", (at + "/twin.ogg").c_str()) == 0;
         }},
        {"a second name", "twin.wav",
         [&](const std::string& at) {
             return fixture::WriteFileBytes(at + "/twin.wav", wav) &&
                    link((at + "/twin.wav").c_str(), (at + "/twin.ogg").c_str()) == 0;
         }},
    };
    int index = 0;
    for (const Case& c : cases) {
        for (const int32_t policy : {Overwrite, Ask}) {
            for (const int jobs : {1, 4}) {
                SCOPED_TRACE(std::string(c.name) + ", policy " + std::to_string(policy) +
                             ", jobs " + std::to_string(jobs));
                const std::string folder = "case" + std::to_string(index++);
                Folder(folder);
                ASSERT_TRUE(c.make(Path(folder)));
                const std::vector<std::string> before = fixture::ListFolder(Path(folder));
                jobCount = jobs;
                JobRun run = RunJob(Path(folder + "/" + c.dropped), policy,
                                    Answering(DialogAnswer::Yes));
                jobCount = 1;
                ASSERT_EQ(run.rows.size(), 1u);
                EXPECT_EQ(run.rows[0][5], "error");
                EXPECT_EQ(run.error, "1");
                EXPECT_TRUE(run.questions.empty());
                EXPECT_EQ(run.notices, 1);
                EXPECT_EQ(fixture::ListFolder(Path(folder)), before);
                EXPECT_EQ(fixture::ReadFileBytes(Path(folder + "/" + c.dropped)), wav);
            }
        }
    }
}

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool shadowMemory = true;  // the sanitizers map more than any low limit allows
#else
constexpr bool shadowMemory = false;
#endif

using fixture::OwnStatusBytes;

// Under an address space limit that holds one source at a time but not two, four workers
// take the sources one after another, and every one converts, as on one worker.
TEST_F(BatchJobTest, SourcesStartOnlyWhenTheirMemoryIsAvailable) {
    if (shadowMemory) {
        GTEST_SKIP() << "no low address space limit under the sanitizers";
    }
    constexpr uint64_t MiB = uint64_t{1} << 20;
    constexpr uint32_t sourceBytes = 24 * MiB;
    Folder("big");
    for (int i = 0; i < 4; ++i) {
        // Silence encodes fast; it is the memory that counts here.
        File("big/s" + std::to_string(i) + ".wav",
             fixture::MakeWavFile(1, 44100, 16, Bytes(sourceBytes + 2 * MiB * i, 0)));
    }
    const pid_t pid = fork();
    if (pid == 0) {
        // Room for the job's four threads and one more, one source and half of another.
        pthread_attr_t defaults;
        size_t stack = 8 * MiB;
        if (pthread_getattr_default_np(&defaults) == 0) {
            pthread_attr_getstacksize(&defaults, &stack);
            pthread_attr_destroy(&defaults);
        }
        const uint64_t threads = 5 * (stack + MiB);
        const uint64_t room = threads + sourceBytes * 3 / 2 + 6 * MiB;
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = OwnStatusBytes("VmSize:") + room;
        const uint64_t peakBefore = OwnStatusBytes("VmHWM:");
        if (setrlimit(RLIMIT_AS, &limit) != 0) {
            _exit(20);
        }
        // The child has no test to fail: what went wrong goes to stderr.
        printFailures = true;
        jobCount = 4;
        JobRun run = RunJob(Path("big"), Overwrite);
        if (run.ok != "4" || run.error != "0") {
            _exit(21);
        }
        // Never two sources held at once.
        const uint64_t grown = OwnStatusBytes("VmHWM:") - peakBefore;
        if (grown >= 2 * uint64_t{sourceBytes}) {
            std::fprintf(stderr, "peak resident memory grew by %llu bytes\n",
                         static_cast<unsigned long long>(grown));
            _exit(22);
        }
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "the child died of signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

#endif

}  // namespace
