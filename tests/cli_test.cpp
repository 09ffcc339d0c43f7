// The terminal front end, run as a user runs it: the built velmorandquist-cli, copied into a
// temporary folder so that its data folder (and settings) belong to the test alone.

#include "settings/config_file.h"
#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>


#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

constexpr int GuardMs = 120000;  // only keeps a broken program from hanging the suite

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream stream(text);
    for (std::string line; std::getline(stream, line);) {
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        lines.push_back(line);
    }
    return lines;
}

struct CliRun {
    int status = -1;  // the exit status, or -1 when it did not exit normally
    std::string out;
    std::string err;
};

void ReadAll(int fd, std::string& into) {
    char block[4096];
    for (ssize_t n; (n = read(fd, block, sizeof block)) > 0;) {
        into.append(block, static_cast<size_t>(n));
    }
}

int ExitStatusOf(pid_t pid) {
    int status = 0;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) {
        return -1;
    }
    return WEXITSTATUS(status);
}

std::vector<char*> Argv(const std::string& program, std::vector<std::string>& args) {
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (std::string& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    return argv;
}

// A step on a terminal waits until the terminal shows its text, then acts (types a reply,
// sends a signal).
struct TerminalStep {
    std::string waitFor;
    std::function<void(int master, pid_t pid)> act;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        std::string built = fixture::BuiltCliPath();
        ASSERT_TRUE(std::filesystem::exists(built)) << "build velmorandquist-cli first: " << built;
        ASSERT_EQ(mkdir(Path("bin").c_str(), 0755), 0);
        cli = Path("bin/velmorandquist-cli");
        std::filesystem::copy_file(built, cli);
        ASSERT_EQ(chmod(cli.c_str(), 0755), 0);
    }
    void TearDown() override { fixture::RemoveFolder(root); }

    std::string Path(const std::string& relative) const { return root + "/" + relative; }
    void Folder(const std::string& relative) const {
        ASSERT_EQ(mkdir(Path(relative).c_str(), 0755), 0) << relative;
    }
    void File(const std::string& relative, const Bytes& bytes) const {
        ASSERT_TRUE(fixture::WriteFileBytes(Path(relative), bytes)) << relative;
    }

    // Standard input from a pipe holding input; output and errors through pipes. inChild runs
    // in the child just before the program starts.
    CliRun Run(std::vector<std::string> args, const std::string& input = "",
               const std::function<void()>& inChild = {}) const {
        int in[2], out[2], err[2];
        EXPECT_EQ(pipe(in), 0);
        EXPECT_EQ(pipe(out), 0);
        EXPECT_EQ(pipe(err), 0);
        std::vector<char*> argv = Argv(cli, args);
        pid_t pid = fork();
        if (pid == 0) {
            dup2(in[0], STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(err[1], STDERR_FILENO);
            for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]}) {
                close(fd);
            }
            if (inChild) {
                inChild();
            }
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        close(err[1]);
        EXPECT_EQ(write(in[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
        close(in[1]);
        CliRun run;
        // Errors are few; read them after the output has ended.
        ReadAll(out[0], run.out);
        ReadAll(err[0], run.err);
        close(out[0]);
        close(err[0]);
        run.status = ExitStatusOf(pid);
        return run;
    }

    // On a terminal: standard input, output and errors are one pseudo-terminal.
    CliRun RunOnTerminal(std::vector<std::string> args,
                         const std::vector<TerminalStep>& steps) const {
        std::vector<char*> argv = Argv(cli, args);
        winsize size{};
        size.ws_row = 24;
        size.ws_col = 100;
        int master = -1;
        pid_t pid = forkpty(&master, nullptr, nullptr, &size);
        if (pid == 0) {
            execv(argv[0], argv.data());
            _exit(127);
        }
        CliRun run;
        EXPECT_GT(pid, 0);
        if (pid < 0) {
            return run;
        }
        size_t step = 0;
        size_t searchFrom = 0;
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GuardMs);
        for (;;) {
            while (step < steps.size() && run.out.find(steps[step].waitFor, searchFrom) !=
                                              std::string::npos) {
                searchFrom = run.out.find(steps[step].waitFor, searchFrom) +
                             steps[step].waitFor.size();
                steps[step].act(master, pid);
                ++step;
            }
            pollfd ready{master, POLLIN, 0};
            int left = static_cast<int>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                            deadline - std::chrono::steady_clock::now())
                                            .count());
            if (left <= 0 || poll(&ready, 1, left) <= 0) {
                ADD_FAILURE() << "the program hung; it showed:\n" << run.out;
                kill(pid, SIGKILL);
                break;
            }
            char block[4096];
            ssize_t n = read(master, block, sizeof block);
            if (n <= 0) {
                break;  // the program closed the terminal: it has ended
            }
            run.out.append(block, static_cast<size_t>(n));
        }
        close(master);
        run.status = ExitStatusOf(pid);
        EXPECT_EQ(step, steps.size()) << "not every step came; it showed:\n" << run.out;
        return run;
    }

    std::string root;
    std::string cli;
};

TerminalStep Type(const std::string& waitFor, const std::string& reply) {
    return {waitFor, [reply](int master, pid_t) {
                ASSERT_EQ(write(master, reply.data(), reply.size()),
                          static_cast<ssize_t>(reply.size()));
            }};
}

TEST_F(CliTest, PrintsAlignedRowsThenTheCountersAndTheNotice) {
    Folder("tree");
    Folder("tree/sub");
    File("tree/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("tree/sub/b.wav", fixture::MakeSmallWav(2, 8, 44100));
    File("tree/notes.wav", fixture::TextBytes("0123456789"));

    CliRun run = Run({"--quality", "0.5", "--existing", "overwrite", Path("tree")});
    EXPECT_EQ(run.status, 1);  // notes.wav failed
    // No progress bar without a terminal; only the failed source's reason.
    EXPECT_EQ(run.err, "velmorandquist-cli: notes.wav: not a RIFF WAVE file\n");
    std::vector<std::string> lines = Lines(run.out);
    ASSERT_EQ(lines.size(), 6u) << run.out;
    EXPECT_EQ(lines[4], "Find 3  Ok 2  Skip 0  Error 1");
    EXPECT_EQ(lines[5], "Completed.");

    // Every number ends where its column title ends.
    const std::string& header = lines[0];
    ASSERT_EQ(header.find("Path"), 0u);
    size_t wavSizeEnd = header.find("wav size") + std::strlen("wav size");
    size_t oggSizeEnd = header.find("ogg size") + std::strlen("ogg size");
    std::vector<std::string> names;
    for (size_t i = 1; i <= 3; ++i) {
        const std::string& line = lines[i];
        std::string name = line.substr(0, line.find(' '));
        names.push_back(name);
        SCOPED_TRACE(line);
        EXPECT_NE(line[wavSizeEnd - 1], ' ');
        EXPECT_TRUE(wavSizeEnd == line.size() || line[wavSizeEnd] == ' ');
        if (name == "notes.wav") {
            EXPECT_EQ(line.substr(oggSizeEnd - 5), "error");
        } else {
            EXPECT_NE(line[oggSizeEnd - 1], ' ');
            EXPECT_EQ(line[oggSizeEnd], ' ');
        }
    }
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"a.wav", "notes.wav", "sub/b.wav"}));
    EXPECT_TRUE(fixture::IsOggFile(Path("tree/a.ogg")));
    EXPECT_TRUE(fixture::IsOggFile(Path("tree/sub/b.ogg")));
}

TEST_F(CliTest, ExitStatusAndUsage) {
    Folder("good");
    File("good/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("empty.wav", Bytes());
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* output;  // a line the output must hold; "" for none
    } cases[] = {
        {{"--existing=skip", Path("good")}, 0, "Completed."},
        {{Path("empty.wav")}, 1, "Find 0  Ok 0  Skip 0  Error 0"},
        {{Path("missing.wav")}, 1, ""},
        {{"--help"}, 0, ""},
        {{}, 2, ""},
        {{Path("good"), Path("empty.wav")}, 1, "Find 1  Ok 1  Skip 0  Error 0"},
        {{"--quality", "0.55", Path("good")}, 2, ""},
        {{"--quality", "1.5", Path("good")}, 2, ""},
        {{"--quality"}, 2, ""},
        {{"--existing", "never", Path("good")}, 2, ""},
        {{"--fast", Path("good")}, 2, ""},
        {{"--jobs=3", Path("good")}, 0, "Find 1  Ok 1  Skip 0  Error 0"},
        {{"--jobs", "1024", Path("good")}, 0, "Completed."},
        {{"--jobs", "0", Path("good")}, 2, ""},
        {{"--jobs", "1025", Path("good")}, 2, ""},
        {{"--jobs", "two", Path("good")}, 2, ""},
        {{"--jobs", "-3", Path("good")}, 2, ""},
        {{"--jobs"}, 2, ""},
        {{"--play", "wav", "--jobs", "2", Path("good/a.wav")}, 2, ""},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& arg : c.args) {
            shown += arg + " ";
        }
        SCOPED_TRACE(shown);
        CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (*c.output != '\0') {
            std::vector<std::string> lines = Lines(run.out);
            EXPECT_NE(std::find(lines.begin(), lines.end(), c.output), lines.end()) << run.out;
        }
        if (c.status == 2) {
            EXPECT_EQ(run.out, "");
            EXPECT_NE(run.err.find("--help"), std::string::npos);
        }
    }
    CliRun help = Run({"--help"});
    for (const char* word : {"Usage:", "--quality", "--existing", "overwrite", "skip", "ask",
                             "--jobs", "CPUs", "Ctrl-C", "130"}) {
        EXPECT_NE(help.out.find(word), std::string::npos) << word;
    }
}

TEST_F(CliTest, SettingsComeFromTheDataFolderAndOptionsOverrideThemUnsaved) {
    Folder("bin/data");
    dataFolder = Path("bin/data");
    ASSERT_TRUE(SaveConfigMain(ConfigMain{1.0f, Skip}));
    Bytes saved = fixture::ReadFileBytes(Path("bin/data/config_main.bin"));
    Folder("snd");
    File("snd/kick.wav", fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100, 2, 16, 7)));
    File("snd/kick.ogg", fixture::TextBytes("previous"));

    // The file's policy, Skip.
    CliRun skipped = Run({Path("snd")});
    EXPECT_EQ(skipped.status, 0);
    EXPECT_EQ(fixture::ReadFileBytes(Path("snd/kick.ogg")), fixture::TextBytes("previous"));
    EXPECT_NE(skipped.out.find("Find 1  Ok 0  Skip 1  Error 0"), std::string::npos);

    // The file's quality, 1.0, against the lowest, given as an option.
    ASSERT_EQ(Run({"--existing", "overwrite", Path("snd")}).status, 0);
    uintmax_t best = std::filesystem::file_size(Path("snd/kick.ogg"));
    ASSERT_EQ(Run({"--existing", "overwrite", "--quality", "0.1", Path("snd")}).status, 0);
    uintmax_t smallest = std::filesystem::file_size(Path("snd/kick.ogg"));
    EXPECT_LT(smallest, best);

    EXPECT_EQ(fixture::ReadFileBytes(Path("bin/data/config_main.bin")), saved);
}

TEST_F(CliTest, AskIsAnsweredOnTheTerminalAndIsCancelWithoutOne) {
    struct Case {
        const char* reply;
        int status;
        bool replaced;
        bool skipped;
    } cases[] = {
        {"y\n", 0, true, false},
        {"\n", 0, true, false},  // Enter takes the default button, Yes
        {"n\n", 0, false, true},
        {"c\n", 130, false, false},
    };
    Folder("snd");
    File("snd/kick.wav", fixture::MakeSmallWav(2, 16, 44100));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        File("snd/kick.ogg", fixture::TextBytes("previous"));
        std::string ogg = Path("snd/kick.ogg");
        CliRun run = RunOnTerminal({"--existing", "ask", Path("snd")},
                                   {Type("Overwrite? " + ogg + " [Y/n/c] ", c.reply)});
        EXPECT_EQ(run.status, c.status) << run.out;
        EXPECT_EQ(fixture::IsOggFile(ogg), c.replaced);
        if (!c.replaced) {
            EXPECT_EQ(fixture::ReadFileBytes(ogg), fixture::TextBytes("previous"));
        }
        EXPECT_EQ(run.out.find("skip") != std::string::npos, c.skipped) << run.out;
        // Completed only when the job reached its end; a cancelled row is never printed.
        EXPECT_EQ(run.out.find("Completed.") != std::string::npos, c.status == 0) << run.out;
        EXPECT_EQ(run.out.find("kick.wav") != std::string::npos, c.status == 0) << run.out;
    }

    // Ctrl-C while the question waits: the job stops there, nothing is overwritten.
    File("snd/kick.ogg", fixture::TextBytes("previous"));
    CliRun interrupted = RunOnTerminal(
        {"--existing", "ask", Path("snd")},
        {{"[Y/n/c] ", [](int, pid_t pid) { kill(pid, SIGINT); }}});
    EXPECT_EQ(interrupted.status, 130) << interrupted.out;
    EXPECT_EQ(fixture::ReadFileBytes(Path("snd/kick.ogg")), fixture::TextBytes("previous"));

    // A "y" on a pipe is no answer from a person: Cancel, and the file stays.
    File("snd/kick.ogg", fixture::TextBytes("previous"));
    CliRun piped = Run({"--existing", "ask", Path("snd")}, "y\n");
    EXPECT_EQ(piped.status, 130);
    EXPECT_EQ(fixture::ReadFileBytes(Path("snd/kick.ogg")), fixture::TextBytes("previous"));
    EXPECT_NE(piped.err.find("cancelled"), std::string::npos) << piped.err;
    EXPECT_EQ(piped.out.find("Completed."), std::string::npos);
}

TEST_F(CliTest, InterruptDuringALongSourceLeavesNoFileBehind) {
    // Two minutes of stereo noise: its encoding outlasts the signal by far.
    Folder("snd");
    File("snd/long.wav",
         fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100 * 120, 2, 16, 3)));

    // A closed terminal and the quit key stop the job as Ctrl-C does.
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        // The progress bar appears only once the encoding runs.
        CliRun run = RunOnTerminal({"--existing", "overwrite", "--quality", "1.0", Path("snd")},
                                   {{"% ", [signal](int, pid_t pid) { kill(pid, signal); }}});
        EXPECT_EQ(run.status, 130) << run.out;
        EXPECT_NE(run.out.find("\r["), std::string::npos);
        EXPECT_NE(run.out.find("Error 1"), std::string::npos) << run.out;
        EXPECT_EQ(fixture::ListFolder(Path("snd")), (std::vector<std::string>{"long.wav"}));
    }
}

TEST_F(CliTest, AnUnreadableFolderIsNamedWithTheReasonAndFailsTheRun) {
    Folder("tree");
    File("tree/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    Folder("tree/lock\ted");
    File("tree/lock\ted/b.wav", fixture::MakeSmallWav(1, 16, 22050));
    ASSERT_EQ(chmod(Path("tree/lock\ted").c_str(), 0), 0);

    // Permissions do not hold back root: the program runs as nobody, on a tree nobody owns.
    constexpr uid_t NobodyId = 65534;
    std::function<void()> asNobody;
    if (geteuid() == 0) {
        for (const char* entry : {"", "/bin", "/bin/velmorandquist-cli", "/tree", "/tree/a.wav",
                                  "/tree/lock\ted", "/tree/lock\ted/b.wav"}) {
            ASSERT_EQ(lchown((root + entry).c_str(), NobodyId, NobodyId), 0) << entry;
        }
        asNobody = [] {
            if (setgroups(0, nullptr) != 0 || setgid(NobodyId) != 0 || setuid(NobodyId) != 0) {
                _exit(126);
            }
        };
    }
    CliRun run = Run({"--existing", "overwrite", Path("tree")}, "", asNobody);
    chmod(Path("tree/lock\ted").c_str(), 0755);

    // Passed over as the window does, but named, and the run is no success.
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    EXPECT_EQ(run.err, "velmorandquist-cli: cannot read folder " + Path("tree/lock\\ted") +
                           ": Permission denied\n");
    EXPECT_NE(run.out.find("Find 1  Ok 1  Skip 0  Error 0"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("Completed."), std::string::npos) << run.out;
    EXPECT_TRUE(fixture::IsOggFile(Path("tree/a.ogg")));
}

// Every file below folder, by its path relative to folder, with its bytes.
std::map<std::string, Bytes> FilesBelow(const std::string& folder) {
    std::map<std::string, Bytes> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        if (entry.is_regular_file()) {
            std::string path = entry.path().string();
            files[path.substr(folder.size() + 1)] = fixture::ReadFileBytes(path);
        }
    }
    return files;
}

// Puts folder back as it was: every file of before with its bytes, nothing else.
void RestoreFiles(const std::string& folder, const std::map<std::string, Bytes>& before) {
    for (const auto& [relative, bytes] : FilesBelow(folder)) {
        if (before.find(relative) == before.end()) {
            std::filesystem::remove(folder + "/" + relative);
        }
    }
    for (const auto& [relative, bytes] : before) {
        ASSERT_TRUE(fixture::WriteFileBytes(folder + "/" + relative, bytes)) << relative;
    }
}

// The nice value of every thread of a running process.
std::vector<int> ThreadNiceValues(pid_t pid) {
    std::vector<int> values;
    std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        // After the name in parentheses: the state is field 3, the nice value field 19.
        std::istringstream fields(line.substr(line.rfind(')') + 2));
        std::string field;
        for (int i = 3; i <= 19 && fields >> field; ++i) {
        }
        values.push_back(std::stoi(field));
    }
    return values;
}

TEST_F(CliTest, EveryNumberOfJobsGivesTheFilesRowsAndCountsOfOneSourceAfterAnother) {
    // Uneven sizes, so that the large ones start first; every format; a source that is no WAV;
    // one whose .ogg exists and is skipped; and two that name the same .ogg, of which the
    // first in the walk writes it and the second finds it there.
    Folder("tree");
    Folder("tree/sub");
    Folder("tree/sub/deeper");
    struct Source {
        const char* name;
        uint16_t channels;
        uint16_t bits;
        uint32_t rate;
        uint32_t frames;
    } sources[] = {
        {"a.wav", 1, 16, 22050, 30000},
        {"long.wav", 2, 16, 44100, 44100 * 3},
        {"sub/b.wav", 2, 8, 44100, 20000},
        {"sub/kick.wav", 1, 16, 32000, 9000},
        {"sub/kick.WAV", 2, 16, 32000, 40000},
        {"sub/deeper/c.wav", 1, 8, 8000, 16000},
        {"sub/deeper/d.wav", 2, 16, 48000, 60000},
        {"skipped.wav", 1, 16, 11025, 8000},
    };
    uint32_t seed = 1;
    for (const Source& source : sources) {
        File(std::string("tree/") + source.name,
             fixture::MakeWavFile(
                 source.channels, source.rate, source.bits,
                 fixture::MakeNoise(source.frames, source.channels, source.bits, seed++)));
    }
    File("tree/sub/notes.wav", fixture::TextBytes("0123456789"));
    File("tree/skipped.ogg", fixture::TextBytes("previous"));
    const std::map<std::string, Bytes> before = FilesBelow(Path("tree"));

    CliRun one = Run({"--jobs", "1", "--existing", "skip", "--quality", "0.4", Path("tree")});
    const std::map<std::string, Bytes> oneByOne = FilesBelow(Path("tree"));
    EXPECT_EQ(one.status, 1) << one.out << one.err;  // notes.wav failed
    EXPECT_NE(one.out.find("Find 9  Ok 6  Skip 2  Error 1\nCompleted.\n"), std::string::npos)
        << one.out;
    EXPECT_EQ(oneByOne.at("skipped.ogg"), fixture::TextBytes("previous"));
    EXPECT_EQ(oneByOne.size(), before.size() + 6);

    for (const char* jobs : {"8", "3"}) {
        SCOPED_TRACE(jobs);
        RestoreFiles(Path("tree"), before);
        CliRun many = Run({"--jobs", jobs, "--existing", "skip", "--quality", "0.4", Path("tree")});
        EXPECT_EQ(many.status, one.status);
        EXPECT_EQ(many.out, one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_TRUE(FilesBelow(Path("tree")) == oneByOne) << "the files differ";
    }
}

// Many tiny sources finish faster than the window's thread takes their cells: a row is
// printed only once its cells are all in place, never with a cell of a source still at work.
TEST_F(CliTest, RowsOfManyQuickSourcesArePrintedWithTheirFinalCells) {
    Folder("tiny");
    for (int i = 0; i < 300; ++i) {
        File("tiny/t" + std::to_string(i) + ".wav",
             fixture::MakeSmallWav(1, 16, 8000, static_cast<uint32_t>(i)));
    }
    CliRun one = Run({"--jobs", "1", "--existing", "overwrite", Path("tiny")});
    ASSERT_EQ(one.status, 0) << one.err;
    for (int attempt = 0; attempt < 3; ++attempt) {
        CliRun many = Run({"--jobs", "8", "--existing", "overwrite", Path("tiny")});
        EXPECT_EQ(many.status, 0);
        ASSERT_EQ(many.out, one.out) << "attempt " << attempt;
    }
}

TEST_F(CliTest, AskingOnSeveralJobsAsksInSourceOrderAndCancelStartsNothingAfter) {
    // Six sources; the .ogg of the second, third, fifth and sixth exists. Yes, No, then Cancel
    // at the fifth: the fourth, long and asked nothing, is still being encoded then and must
    // be finished; the sixth is never asked and never started.
    Folder("snd");
    for (int i = 0; i < 6; ++i) {
        uint32_t frames = i == 3 ? 44100 * 8 : 4410;
        File("snd/s" + std::to_string(i) + ".wav",
             fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(frames, 2, 16, 20 + i)));
    }
    const std::vector<std::string> order = {"s0.wav", "s1.wav", "s2.wav",
                                            "s3.wav", "s4.wav", "s5.wav"};
    auto ogg = [&](int position) {
        return Path("snd/" + order[position].substr(0, order[position].size() - 4) + ".ogg");
    };
    for (int position : {1, 2, 4, 5}) {
        File("snd/" + std::filesystem::path(ogg(position)).filename().string(),
             fixture::TextBytes("previous"));
    }
    const std::map<std::string, Bytes> before = FilesBelow(Path("snd"));

    std::map<std::string, Bytes> firstFiles;
    for (const char* jobs : {"1", "8"}) {
        SCOPED_TRACE(jobs);
        RestoreFiles(Path("snd"), before);
        CliRun run = RunOnTerminal({"--jobs", jobs, "--existing", "ask", Path("snd")},
                                   {Type("Overwrite? " + ogg(1) + " [Y/n/c] ", "y\n"),
                                    Type("Overwrite? " + ogg(2) + " [Y/n/c] ", "n\n"),
                                    Type("Overwrite? " + ogg(4) + " [Y/n/c] ", "c\n")});
        EXPECT_EQ(run.status, 130) << run.out;
        EXPECT_NE(run.out.find("Find 6  Ok 3  Skip 1  Error 0"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Completed."), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find(ogg(5)), std::string::npos) << "the sixth was asked";
        for (int position = 0; position < 6; ++position) {
            EXPECT_EQ(run.out.find(order[position] + " ") != std::string::npos, position < 4)
                << order[position] << " printed or not:\n"
                << run.out;
        }
        std::map<std::string, Bytes> files = FilesBelow(Path("snd"));
        for (int position : {4, 5}) {
            EXPECT_EQ(fixture::ReadFileBytes(ogg(position)), fixture::TextBytes("previous"));
        }
        EXPECT_TRUE(fixture::IsOggFile(ogg(3)));
        if (firstFiles.empty()) {
            firstFiles = files;
        } else {
            EXPECT_TRUE(files == firstFiles) << "the files differ from one job's";
        }
    }
}

// Rows finished while a question waits are held until it is answered: the prompt is followed by
// nothing but the reply typed (its echo), and a Ctrl-C at a prompt stops the job there.
TEST_F(CliTest, NoRowBreaksIntoAPromptAndCtrlCAtOneStopsTheJob) {
    // Every other source has an .ogg already; the one before each question is still being
    // encoded when it comes, and finishes while the prompt waits.
    Folder("snd");
    for (int i = 0; i < 6; ++i) {
        const std::string name = "snd/s" + std::to_string(i);
        File(name + ".wav",
             fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100 / 2, 2, 16, 60 + i)));
        if (i % 2 == 1) {
            File(name + ".ogg", fixture::TextBytes("previous"));
        }
    }
    const std::map<std::string, Bytes> before = FilesBelow(Path("snd"));
    auto prompt = [this](int i) {
        return "Overwrite? " + Path("snd/s" + std::to_string(i) + ".ogg") + " [Y/n/c] ";
    };
    // Long enough for the source before to finish and for its row to be due.
    auto answerLate = [](const std::string& reply) {
        return [reply](int master, pid_t) {
            usleep(400 * 1000);
            ASSERT_EQ(write(master, reply.data(), reply.size()),
                      static_cast<ssize_t>(reply.size()));
        };
    };
    for (const std::vector<std::string>& jobs :
         {std::vector<std::string>{}, std::vector<std::string>{"--jobs", "4"}}) {
        SCOPED_TRACE(jobs.empty() ? "the default jobs" : "4 jobs");
        RestoreFiles(Path("snd"), before);
        std::vector<std::string> args = jobs;
        for (const char* arg : {"--existing", "ask"}) {
            args.push_back(arg);
        }
        args.push_back(Path("snd"));
        CliRun run = RunOnTerminal(args, {{prompt(1), answerLate("y\n")},
                                          {prompt(3), answerLate("n\n")},
                                          {prompt(5), [](int, pid_t pid) {
                                               usleep(400 * 1000);
                                               kill(pid, SIGINT);
                                           }}});
        // What follows each prompt: the echo of its reply, or the line end of the stop.
        const std::pair<int, std::string> follows[] = {{1, "y\r\n"}, {3, "n\r\n"}, {5, "\r\n"}};
        for (const auto& [source, after] : follows) {
            const size_t at = run.out.find(prompt(source));
            ASSERT_NE(at, std::string::npos) << run.out;
            EXPECT_EQ(run.out.substr(at + prompt(source).size(), after.size()), after)
                << "the prompt of s" << source << " was broken into:\n"
                << run.out;
        }
        EXPECT_EQ(run.status, 130) << run.out;
        // s4, asked nothing, was finished while the last prompt waited.
        EXPECT_NE(run.out.find("Find 6  Ok 4  Skip 1  Error 0"), std::string::npos) << run.out;
        EXPECT_EQ(run.out.find("Completed."), std::string::npos) << run.out;
        EXPECT_TRUE(fixture::IsOggFile(Path("snd/s1.ogg")));
        EXPECT_EQ(fixture::ReadFileBytes(Path("snd/s3.ogg")), fixture::TextBytes("previous"));
        EXPECT_EQ(fixture::ReadFileBytes(Path("snd/s5.ogg")), fixture::TextBytes("previous"));
        EXPECT_EQ(fixture::ListFolder(Path("snd")).size(), before.size() + 3)
            << "something left behind";
    }
}

// The shipped program carries no test backend: it asks on the terminal itself.
TEST_F(CliTest, TheProgramHoldsNoHeadlessBackend) {
    if (access("/usr/bin/nm", X_OK) != 0) {
        GTEST_SKIP() << "no nm to read the program's symbols with";
    }
    const fixture::ProgramRun symbols = fixture::RunCapturing({"/usr/bin/nm", "-C", cli});
    ASSERT_EQ(symbols.status, 0) << symbols.err;
    ASSERT_NE(symbols.out.find("RunConversion"), std::string::npos) << "no symbols to read";
    EXPECT_EQ(symbols.out.find("Headless"), std::string::npos);
}

TEST_F(CliTest, AStopEndsEveryRunningEncodingAndASecondQuitsAtOnce) {
    // Six long sources on four workers, each replacing an .ogg of its own that must survive.
    Folder("snd");
    for (int i = 0; i < 6; ++i) {
        std::string name = "snd/take" + std::to_string(i);
        File(name + ".wav",
             fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100 * 60, 2, 16, 40 + i)));
        File(name + ".ogg", fixture::TextBytes("previous " + std::to_string(i)));
    }
    const std::map<std::string, Bytes> before = FilesBelow(Path("snd"));
    const std::vector<std::string> args = {"--jobs",    "4",   "--existing", "overwrite",
                                           "--quality", "1.0", Path("snd")};

    std::vector<int> niceValues;
    CliRun stopped = RunOnTerminal(args, {{"% ", [&niceValues](int, pid_t pid) {
                                               niceValues = ThreadNiceValues(pid);
                                               kill(pid, SIGINT);
                                           }}});
    // Each source on a worker of its own at the lowest priority; the terminal's thread is not.
    EXPECT_GE(std::count(niceValues.begin(), niceValues.end(), 19), 4);
    EXPECT_NE(std::find(niceValues.begin(), niceValues.end(), 0), niceValues.end());
    EXPECT_EQ(stopped.status, 130) << stopped.out;
    // What had started is an error, nothing was finished, and since two never started the
    // job did not reach the end of its list.
    EXPECT_NE(stopped.out.find("Find 6  Ok 0  Skip 0  Error "), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("Error 0"), std::string::npos) << stopped.out;
    EXPECT_EQ(stopped.out.find("Completed."), std::string::npos) << stopped.out;
    EXPECT_TRUE(FilesBelow(Path("snd")) == before);
    EXPECT_EQ(fixture::ListFolder(Path("snd")).size(), before.size()) << "something left behind";

    // Two different signals, so that the second is not merged into the first.
    CliRun quit = RunOnTerminal(args, {{"% ", [](int, pid_t pid) {
                                            kill(pid, SIGINT);
                                            kill(pid, SIGTERM);
                                        }}});
    EXPECT_EQ(quit.status, 130) << quit.out;
    EXPECT_EQ(quit.out.find("Find 6"), std::string::npos) << "it did not quit at once";
    EXPECT_TRUE(FilesBelow(Path("snd")) == before);
    EXPECT_EQ(fixture::ListFolder(Path("snd")).size(), before.size()) << "something left behind";
}

// The exit status and the notice for each number of jobs, without a stop and with one while
// the last source is encoded: the job on one worker then still reached the end of its list.
TEST_F(CliTest, AStopWithTheLastSourceEndsAsTheRulesOfEachNumberOfJobsSay) {
    Folder("snd");
    File("snd/a.wav",
         fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100 * 30, 2, 16, 9)));
    for (const char* jobs : {"1", "2", "8"}) {
        for (const bool stop : {false, true}) {
            SCOPED_TRACE(std::string("jobs ") + jobs + (stop ? ", stopped" : ""));
            unlink(Path("snd/a.ogg").c_str());
            std::vector<TerminalStep> steps;
            if (stop) {
                steps.push_back({"% ", [](int, pid_t pid) { kill(pid, SIGINT); }});
            }
            const CliRun run = RunOnTerminal(
                {"--jobs", jobs, "--quality", stop ? "1.0" : "0.1", Path("snd")}, steps);
            const bool oneWorker = std::string(jobs) == "1";
            EXPECT_EQ(run.status, stop ? 130 : 0) << run.out;
            EXPECT_EQ(run.out.find("Completed.") != std::string::npos, !stop || oneWorker)
                << run.out;
            EXPECT_NE(run.out.find(stop ? "Ok 0  Skip 0  Error 1" : "Ok 1  Skip 0  Error 0"),
                      std::string::npos)
                << run.out;
            EXPECT_EQ(fixture::ListFolder(Path("snd")).size(), stop ? 1u : 2u);
        }
    }
}

// A stop that arrives the moment the handler is in place counts: the stop requests are cleared
// before, never after. The signal is held pending from before the start, so the first
// instant it can arrive is when the program unblocks it, just after installing its handler.
TEST_F(CliTest, AStopAtTheFirstInstantOfTheHandlerStopsTheJob) {
    Folder("snd");
    File("snd/a.wav", fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100, 2, 16, 7)));
    for (const int signal : {SIGINT, SIGTERM}) {
        for (const char* jobs : {"1", "4"}) {
            SCOPED_TRACE(std::string(strsignal(signal)) + ", jobs " + jobs);
            auto pending = [signal] {
                sigset_t held;
                sigemptyset(&held);
                sigaddset(&held, signal);
                if (sigprocmask(SIG_BLOCK, &held, nullptr) != 0 || raise(signal) != 0) {
                    _exit(126);
                }
            };
            CliRun run = Run({"--jobs", jobs, Path("snd")}, "", pending);
            EXPECT_EQ(run.status, 130) << run.out << run.err;
            EXPECT_EQ(run.out.find("Completed."), std::string::npos) << run.out;
            EXPECT_EQ(fixture::ListFolder(Path("snd")), std::vector<std::string>{"a.wav"});
        }
    }
}

// True when text holds a byte that a terminal takes as a control, other than the line ends, or
// bytes that are no UTF-8.
bool HoldsRawControlOrInvalidByte(const std::string& text) {
    for (unsigned char byte : text) {
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F || byte == 0xE9) {
            return true;
        }
    }
    return false;
}

TEST_F(CliTest, ControlCharactersAndInvalidBytesInNamesAreShownEscaped) {
    struct Case {
        const char* name;
        const char* shown;
    } cases[] = {
        {"new\nline.wav", "new\\nline.wav"},
        {"tab\there.wav", "tab\\there.wav"},
        {"esc\x1B[2Jred.wav", "esc\\x1B[2Jred.wav"},
        {"caf\xE9.wav", "caf\\xE9.wav"},
        {"bell\x07" "del\x7F.wav", "bell\\x07del\\x7F.wav"},
        {"c1 \xC2\x9B.wav", "c1 \\xC2\\x9B.wav"},
        {"back\\slash.wav", "back\\\\slash.wav"},
        {"plain.wav", "plain.wav"},
    };
    Folder("tree");
    for (const Case& c : cases) {
        File(std::string("tree/") + c.name, fixture::MakeSmallWav(1, 16, 22050));
    }
    CliRun run = Run({"--existing", "overwrite", Path("tree")});
    EXPECT_EQ(run.status, 0) << run.out << run.err;
    EXPECT_FALSE(HoldsRawControlOrInvalidByte(run.out)) << run.out;
    std::vector<std::string> lines = Lines(run.out);
    // A name can split no row: the header, one line per source, the counters, the notice.
    ASSERT_EQ(lines.size(), std::size(cases) + 3) << run.out;
    const size_t width = lines[0].find("Channel") + std::strlen("Channel");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        auto row = std::find_if(lines.begin() + 1, lines.end(), [&c](const std::string& line) {
            return line.rfind(std::string(c.shown) + " ", 0) == 0;
        });
        ASSERT_NE(row, lines.end()) << run.out;
        // Aligned: every row as long as the others, its channel count under "Channel".
        EXPECT_EQ(row->size(), lines[1].size());
        EXPECT_EQ(row->substr(width - 1, 1), "1");
    }

    // The question names the file escaped too, and so does the note that it cannot be asked.
    Folder("asked");
    File("asked/esc\x1B[2Jred.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("asked/esc\x1B[2Jred.ogg", fixture::TextBytes("previous"));
    std::string escapedOgg = Path("asked/esc\\x1B[2Jred.ogg");
    CliRun asked = RunOnTerminal({"--existing", "ask", Path("asked")},
                                 {Type("Overwrite? " + escapedOgg + " [Y/n/c] ", "n\n")});
    EXPECT_EQ(asked.status, 0) << asked.out;
    EXPECT_EQ(asked.out.find("\x1B[2J"), std::string::npos);
    CliRun piped = Run({"--existing", "ask", Path("asked")});
    EXPECT_NE(piped.err.find("Overwrite? " + escapedOgg + ": no terminal to ask"),
              std::string::npos)
        << piped.err;

    // The messages that name a path.
    CliRun empty = Run({Path("tree/none\x1B[2J.wav")});
    EXPECT_EQ(empty.err, "velmorandquist-cli: " + Path("tree/none\\x1B[2J.wav") +
                             ": empty or unreadable, nothing converted\n");
}

TEST_F(CliTest, DoubleDashEndsTheOptions) {
    Folder("-tree");
    File("-tree/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    std::string where = root;
    auto inRoot = [&where] {
        if (chdir(where.c_str()) != 0) {
            _exit(126);
        }
    };
    struct Case {
        std::vector<std::string> args;
        int status;
    } cases[] = {
        {{"--", "-tree"}, 0},
        {{"--existing", "overwrite", "--", "-tree"}, 0},
        {{"-tree"}, 2},              // without it, an unknown option
        {{"--", "-tree", "--"}, 1},  // after it even "--" is a path, which does not exist
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.size());
        CliRun run = Run(c.args, "", inRoot);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.status == 0) {
            EXPECT_NE(run.out.find("Find 1  Ok 1  Skip 0  Error 0"), std::string::npos) << run.out;
        }
    }
    EXPECT_TRUE(fixture::IsOggFile(Path("-tree/a.ogg")));
    EXPECT_NE(Run({"--help"}).out.find("--  "), std::string::npos);
}

TEST_F(CliTest, PlayerStopsOnEveryStopSignalAndNamesWhatItCannotLoad) {
    // Twenty seconds of quiet, played on SDL's disk driver, which writes as slowly as a device.
    File("quiet.wav", fixture::MakeWavFile(1, 8000, 8, Bytes(8000 * 20, 128)));
    setenv("SDL_AUDIODRIVER", "disk", 1);
    setenv("SDL_DISKAUDIOFILE", Path("played.raw").c_str(), 1);
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        SCOPED_TRACE(strsignal(signal));
        std::chrono::steady_clock::time_point sent;
        CliRun run = RunOnTerminal({"--play", "wav", Path("quiet.wav")},
                                   {{" / 0:20.0", [signal, &sent](int, pid_t pid) {
                                         sent = std::chrono::steady_clock::now();
                                         kill(pid, signal);
                                     }}});
        EXPECT_EQ(run.status, 130) << run.out;
        // At once, as the user sees it: well within a second, so three on a loaded machine.
        EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(3));
    }
    CliRun missing = Run({"--play", "wav", Path("gone\x1B[2J.wav")});
    unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
    EXPECT_EQ(missing.status, 1);
    // The disk driver has its own say before.
    EXPECT_NE(missing.err.find("velmorandquist-cli: " + Path("gone\\x1B[2J.wav") +
                               ": could not be loaded: cannot open: No such file or directory\n"),
              std::string::npos)
        << missing.err;
    EXPECT_EQ(missing.err.find("\x1B"), std::string::npos);
}

// ---- Several inputs, the reasons of failures, --version, --quiet, -j, and --play's order.

// The rows' names, in the order printed, of a run's output: every line between the header and
// the counters.
std::vector<std::string> RowNames(const std::string& out) {
    std::vector<std::string> names;
    std::vector<std::string> lines = Lines(out);
    for (size_t i = 1; i + 1 < lines.size() && lines[i].rfind("Find ", 0) != 0; ++i) {
        names.push_back(lines[i].substr(0, lines[i].find(' ')));
    }
    return names;
}

TEST_F(CliTest, AFolderIsWalkedByNameWhateverTheCase) {
    Folder("snd");
    const std::vector<std::string> expected = fixture::WriteNameOrderFolder(Path("snd"));
    ASSERT_FALSE(expected.empty());
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        CliRun run = Run({"--jobs", jobs, Path("snd")});
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_EQ(RowNames(run.out), expected) << run.out;
    }
}

TEST_F(CliTest, SeveralInputsMakeOneRunWhoseRowsNameTheirInput) {
    Folder("x");
    Folder("y");
    File("x/a.wav", fixture::MakeSmallWav(1, 16, 22050, 1));
    File("y/a.wav", fixture::MakeSmallWav(2, 8, 44100, 2));
    File("z.wav", fixture::MakeSmallWav(2, 16, 11025, 3));
    const std::string where = root;
    auto inRoot = [&where] {
        if (chdir(where.c_str()) != 0) {
            _exit(126);
        }
    };
    // Each input on its own, as today.
    std::map<std::string, Bytes> alone;
    for (const char* input : {"x", "y", "z.wav"}) {
        CliRun run = Run({"--quality", "0.3", input}, "", inRoot);
        EXPECT_EQ(run.status, 0) << run.err;
        EXPECT_NE(run.out.find("Find 1  Ok 1  Skip 0  Error 0\nCompleted.\n"), std::string::npos);
    }
    const std::vector<std::string> oggs = {"x/a.ogg", "y/a.ogg", "z.ogg"};
    for (const std::string& ogg : oggs) {
        alone[ogg] = fixture::ReadFileBytes(Path(ogg));
        ASSERT_FALSE(alone[ogg].empty()) << ogg;
        std::filesystem::remove(Path(ogg));
    }
    File("list.txt", fixture::TextBytes("x\ny/\nz.wav\n"));
    const std::string nulList("x\0y\0z.wav\0", 11);
    struct Case {
        std::vector<std::string> args;
        std::string input;
    } cases[] = {
        {{"x", "y/", "z.wav"}, ""},
        {{"--files-from", "list.txt"}, ""},
        {{"--null", "--files-from", "-"}, nulList},
        {{"-j", "3", "x", "--files-from=-"}, "y\nz.wav"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        std::vector<std::string> args = c.args;
        args.insert(args.begin(), {"--quality", "0.3"});
        CliRun run = Run(args, c.input, inRoot);
        EXPECT_EQ(run.status, 0) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_EQ(RowNames(run.out), (std::vector<std::string>{"x/a.wav", "y/a.wav", "z.wav"}))
            << run.out;
        std::vector<std::string> lines = Lines(run.out);
        ASSERT_EQ(lines.size(), 6u) << run.out;
        EXPECT_EQ(lines[4], "Find 3  Ok 3  Skip 0  Error 0");
        EXPECT_EQ(lines[5], "Completed.");
        for (const std::string& ogg : oggs) {
            EXPECT_EQ(fixture::ReadFileBytes(Path(ogg)), alone[ogg]) << ogg;
            std::filesystem::remove(Path(ogg));
        }
    }

    // An input that is not there is named; the others are converted, and the run fails.
    CliRun missing = Run({"x", "gone", "z.wav"}, "", inRoot);
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "velmorandquist-cli: cannot read gone: No such file or directory\n");
    EXPECT_EQ(RowNames(missing.out), (std::vector<std::string>{"x/a.wav", "z.wav"}));
    EXPECT_NE(missing.out.find("Find 2  Ok 2  Skip 0  Error 0\nCompleted.\n"),
              std::string::npos);
    CliRun noList = Run({"--files-from", "nolist.txt"}, "", inRoot);
    EXPECT_EQ(noList.status, 1);
    EXPECT_EQ(noList.err,
              "velmorandquist-cli: cannot read list nolist.txt: No such file or directory\n");
}

TEST_F(CliTest, EveryFailedSourceIsNamedWithItsReasonOnEveryNumberOfJobs) {
    Folder("bad");
    Folder("bad/taken.ogg");  // where the .ogg should go stands a folder
    File("bad/taken.wav", fixture::MakeSmallWav(1, 16, 8000));
    File("bad/good.wav", fixture::MakeSmallWav(1, 16, 8000));
    File("bad/notes.wav", fixture::TextBytes("0123456789"));
    File("bad/esc\x1B.wav", fixture::TextBytes("RIFF"));
    File("bad/deep.wav", fixture::MakeWavFileWithTag(1, 2, 8000, 24, Bytes(600, 0)));
    File("bad/float.wav", fixture::MakeWavFileWithTag(3, 1, 8000, 32, Bytes(400, 0)));
    File("bad/many.wav", fixture::MakeWavFileWithTag(1, 3, 8000, 16, Bytes(600, 0)));
    Bytes cut = fixture::MakeWavFile(1, 8000, 16, Bytes(1000, 0));
    cut.resize(cut.size() - 10);
    File("bad/cut.wav", cut);
    // Its .ogg is a link back to it: writing it would be writing over the source.
    File("bad/twin.wav", fixture::MakeSmallWav(1, 16, 8000));
    ASSERT_EQ(symlink("twin.wav", Path("bad/twin.ogg").c_str()), 0);
    const std::vector<std::string> reasons = {
        "velmorandquist-cli: cut.wav: data chunk of 1000 bytes runs past the end of the file",
        "velmorandquist-cli: deep.wav: 24-bit samples: only 8 and 16 are read",
        "velmorandquist-cli: esc\\x1B.wav: not a RIFF WAVE file",
        "velmorandquist-cli: float.wav: format tag 3: only PCM is read",
        "velmorandquist-cli: many.wav: 3 channels: only 1 and 2 are read",
        "velmorandquist-cli: notes.wav: not a RIFF WAVE file",
        "velmorandquist-cli: taken.wav: cannot create taken.ogg: Is a directory",
        "velmorandquist-cli: twin.wav: the Ogg file would replace its own source",
    };
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        CliRun run = Run({"--existing", "overwrite", "--jobs", jobs, Path("bad")});
        EXPECT_EQ(run.status, 1);
        std::vector<std::string> lines = Lines(run.err);
        std::sort(lines.begin(), lines.end());
        EXPECT_EQ(lines, reasons) << run.err;
        EXPECT_NE(run.out.find("Find 9  Ok 1  Skip 0  Error 8"), std::string::npos) << run.out;
    }

    // A WAV file named x.ogg, given by name, would be its own .ogg: refused, and kept.
    const Bytes wav = fixture::MakeSmallWav(2, 16, 11025);
    File("x.ogg", wav);
    for (const char* jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        CliRun self = Run({"--existing", "overwrite", "--jobs", jobs, Path("x.ogg")});
        EXPECT_EQ(self.status, 1);
        EXPECT_EQ(self.err,
                  "velmorandquist-cli: x.ogg: the Ogg file would replace its own source\n");
        EXPECT_NE(self.out.find("Find 1  Ok 0  Skip 0  Error 1"), std::string::npos) << self.out;
        EXPECT_EQ(fixture::ReadFileBytes(Path("x.ogg")), wav);
    }

    // A file that cannot grow (a full disk, a quota, a size limit) names the write's reason.
    Folder("big");
    File("big/noise.wav", fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100, 2, 16, 5)));
    auto sizeLimit = [] {
        rlimit limit{4096, 4096};
        signal(SIGXFSZ, SIG_IGN);
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) {
            _exit(126);
        }
    };
    CliRun full = Run({"--jobs", "1", "--quality", "1.0", Path("big")}, "", sizeLimit);
    EXPECT_EQ(full.status, 1);
    EXPECT_EQ(full.err, "velmorandquist-cli: noise.wav: cannot write noise.ogg: File too large\n");
    EXPECT_EQ(fixture::ListFolder(Path("big")), (std::vector<std::string>{"noise.wav"}));
}

TEST_F(CliTest, VersionQuietAndShortOptions) {
    Folder("good");
    File("good/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    Folder("mixed");
    File("mixed/a.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("mixed/notes.wav", fixture::TextBytes("0123456789"));
    struct Case {
        std::vector<std::string> args;
        int status;
        const char* out;  // what the output starts with; nullptr for an empty one
        const char* err;  // what stderr holds; nullptr for anything
    } cases[] = {
        {{"--version"}, 0, "velmorandquist-cli ", ""},
        {{"-V"}, 0, "velmorandquist-cli ", ""},
        {{"-V", Path("good")}, 2, nullptr, nullptr},
        {{"-V", "--play", "wav"}, 2, nullptr, nullptr},
        {{"-Q", Path("good")}, 0, nullptr, ""},
        {{"--quiet", "--jobs", "2", Path("mixed")}, 1, nullptr,
         "velmorandquist-cli: notes.wav: not a RIFF WAVE file\n"},
        {{"-j", "2", Path("good")}, 0, "Path", ""},
        {{"-j1", Path("good")}, 0, "Path", ""},
        {{"-j", "0", Path("good")}, 2, nullptr, nullptr},
        {{"-Q", "--play", "wav", Path("good/a.wav")}, 2, nullptr, nullptr},
        {{"-x", Path("good")}, 2, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args[0] + " " + c.args.back());
        CliRun run = Run(c.args);
        EXPECT_EQ(run.status, c.status) << run.out << run.err;
        if (c.out == nullptr) {
            EXPECT_EQ(run.out, "");
        } else {
            EXPECT_EQ(run.out.rfind(c.out, 0), 0u) << run.out;
        }
        if (c.err != nullptr) {
            EXPECT_EQ(run.err, c.err);
        }
    }
    // The window's two lines, then the library the program runs with, on a line of its own.
    std::vector<std::string> version = Lines(Run({"--version"}).out);
    ASSERT_EQ(version.size(), 3u);
    const std::string numbers = version[0].substr(std::string("velmorandquist-cli ").size());
    EXPECT_EQ(version[1].rfind("version." + numbers + " - ", 0), 0u) << version[1];
    EXPECT_NE(version[2].find("libVorbis"), std::string::npos) << version[2];
    std::string help = Run({"--help"}).out;
    for (const char* word : {"-h, --help", "-V, --version", "-Q, --quiet", "-j, --jobs",
                             "--files-from", "--null", "SOURCE", "KiB", "0.1", "Overwrite"}) {
        EXPECT_NE(help.find(word), std::string::npos) << word;
    }
}

TEST_F(CliTest, PlayLoadsBeforeItOpensTheSoundOutput) {
    File("a.wav", fixture::MakeSmallWav(1, 16, 22050));
    File("notes.wav", fixture::TextBytes("0123456789"));
    // No sound output at all: the driver named does not exist.
    setenv("SDL_AUDIODRIVER", "none-such", 1);
    CliRun missing = Run({"--play", "wav", Path("gone.wav")});
    CliRun foreign = Run({"--play", "ogg", Path("notes.wav")});
    CliRun playable = Run({"--play", "wav", Path("a.wav")});
    unsetenv("SDL_AUDIODRIVER");
    EXPECT_EQ(missing.status, 1);
    // Each names the reader's or the loader's reason.
    EXPECT_EQ(missing.err, "velmorandquist-cli: " + Path("gone.wav") +
                               ": could not be loaded: cannot open: No such file or directory\n");
    EXPECT_EQ(foreign.status, 1);
    EXPECT_EQ(foreign.err, "velmorandquist-cli: " + Path("notes.ogg") +
                               ": could not be loaded: cannot open: No such file or directory\n");
    EXPECT_EQ(playable.status, 3) << playable.err;
    CliRun noSource = Run({"--play", "wav"});
    EXPECT_EQ(noSource.status, 2);
    EXPECT_NE(noSource.err.find("no SOURCE given"), std::string::npos) << noSource.err;
}

}  // namespace
