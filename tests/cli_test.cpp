// The terminal front end, run as a user runs it: the built velmorandquist-cli, copied into a
// temporary folder so that its data folder (and settings) belong to the test alone.

#include "settings/config_file.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

constexpr int GuardMs = 120000;  // only keeps a broken program from hanging the suite

std::string BuiltCliPath() {
    std::error_code error;
    std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", error);
    return (self.parent_path().parent_path() / "app" / "cli" / "velmorandquist-cli").string();
}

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
        std::string built = BuiltCliPath();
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

    // Standard input from a pipe holding input; output and errors through pipes.
    CliRun Run(std::vector<std::string> args, const std::string& input = "") const {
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
    EXPECT_EQ(run.err, "");    // no progress bar without a terminal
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
        {{Path("good"), Path("empty.wav")}, 2, ""},
        {{"--quality", "0.55", Path("good")}, 2, ""},
        {{"--quality", "1.5", Path("good")}, 2, ""},
        {{"--quality"}, 2, ""},
        {{"--existing", "never", Path("good")}, 2, ""},
        {{"--fast", Path("good")}, 2, ""},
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
                             "Ctrl-C", "130"}) {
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

    // The progress bar appears only once the encoding runs.
    CliRun run = RunOnTerminal({"--existing", "overwrite", "--quality", "1.0", Path("snd")},
                               {{"% ", [](int, pid_t pid) { kill(pid, SIGINT); }}});
    EXPECT_EQ(run.status, 130) << run.out;
    EXPECT_NE(run.out.find("\r["), std::string::npos);
    EXPECT_NE(run.out.find("Error 1"), std::string::npos) << run.out;
    EXPECT_EQ(fixture::ListFolder(Path("snd")), (std::vector<std::string>{"long.wav"}));
}

}  // namespace
