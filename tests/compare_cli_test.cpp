// velmorandquist-cli --compare and --abx as a user runs them: on a pseudo-terminal, keys typed
// into it, sound on SDL's disk driver. What the terminal is left in after each way out, the
// blind test's score for scripted answers, and the refusals.

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "tests/support/cli_program.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using fixture::Bytes;

constexpr int GuardMs = 120000;  // only keeps a broken program from hanging the suite

// What the program did on its terminal.
struct TerminalRun {
    int status = -1;
    std::string shown;      // everything written to the terminal
    std::string out;        // standard output, which went to a pipe
    bool restored = false;  // the terminal's settings afterwards equal those before
};

// A key typed, or a signal sent, once the terminal has shown waitFor.
struct Step {
    std::string waitFor;
    std::string keys;
    int signal = 0;
};

class CompareCliTest : public ::testing::Test {
protected:
    void SetUp() override {
        root = fixture::MakeTempFolder();
        ASSERT_FALSE(root.empty());
        cli = fixture::BuiltCliPath();
        ASSERT_TRUE(std::filesystem::exists(cli)) << "build velmorandquist-cli first";
        // A second of noise and the Ogg file made from it.
        ASSERT_TRUE(fixture::WriteFileBytes(
            Path("music.wav"),
            fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(44100, 2, 16, 4))));
        Encode("music.wav", "music.ogg");
    }
    void TearDown() override { fixture::RemoveFolder(root); }

    std::string Path(const std::string& name) const { return root + "/" + name; }

    void Encode(const std::string& wav, const std::string& ogg) {
        PcmSound sound;
        ASSERT_TRUE(ReadWavFile(Path(wav), sound));
        std::atomic<bool> stop{false};
        std::atomic<int32_t> percent{0};
        ASSERT_TRUE(EncodeOggVorbis(Path(ogg), sound, 0.3f, stop, percent));
        ReleasePcmSound(sound);
    }

    // Runs the program with standard input and errors on a pseudo-terminal held open here,
    // so that its settings can be read after the program has gone.
    TerminalRun Run(const std::vector<std::string>& args, const std::vector<Step>& steps,
                    const char* driver = "disk") const {
        TerminalRun run;
        int master = -1;
        int slave = -1;
        int out[2];
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(out) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return run;
        }
        struct termios before {};
        tcgetattr(slave, &before);
        std::vector<std::string> all = {cli};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (std::string& arg : all) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        const pid_t pid = fork();
        if (pid == 0) {
            setsid();
            ioctl(slave, TIOCSCTTY, 0);
            dup2(slave, STDIN_FILENO);
            dup2(out[1], STDOUT_FILENO);
            dup2(slave, STDERR_FILENO);
            close(master);
            close(slave);
            close(out[0]);
            close(out[1]);
            setenv("SDL_AUDIODRIVER", driver, 1);
            setenv("SDL_DISKAUDIOFILE", Path("played.raw").c_str(), 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
        close(out[1]);
        fcntl(out[0], F_SETFL, O_NONBLOCK);
        size_t step = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GuardMs);
        int status = 0;
        for (;;) {
            while (step < steps.size() &&
                   run.shown.find(steps[step].waitFor) != std::string::npos) {
                if (!steps[step].keys.empty()) {
                    EXPECT_EQ(write(master, steps[step].keys.data(), steps[step].keys.size()),
                              static_cast<ssize_t>(steps[step].keys.size()));
                }
                if (steps[step].signal != 0) {
                    kill(pid, steps[step].signal);
                }
                ++step;
            }
            if (waitpid(pid, &status, WNOHANG) == pid) {
                break;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "the program hung; it showed:\n" << run.shown;
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
                break;
            }
            pollfd ready{master, POLLIN, 0};
            char block[4096];
            if (poll(&ready, 1, 20) > 0) {
                const ssize_t n = read(master, block, sizeof block);
                if (n > 0) {
                    run.shown.append(block, static_cast<size_t>(n));
                }
            }
            for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) {
                run.out.append(block, static_cast<size_t>(n));
            }
        }
        // What was still on its way.
        fcntl(master, F_SETFL, O_NONBLOCK);
        char block[4096];
        for (ssize_t n; (n = read(master, block, sizeof block)) > 0;) {
            run.shown.append(block, static_cast<size_t>(n));
        }
        for (ssize_t n; (n = read(out[0], block, sizeof block)) > 0;) {
            run.out.append(block, static_cast<size_t>(n));
        }
        struct termios after {};
        tcgetattr(slave, &after);
        run.restored = after.c_lflag == before.c_lflag && after.c_iflag == before.c_iflag &&
                       after.c_oflag == before.c_oflag && after.c_cc[VMIN] == before.c_cc[VMIN] &&
                       after.c_cc[VTIME] == before.c_cc[VTIME];
        close(master);
        close(slave);
        close(out[0]);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        EXPECT_EQ(step, steps.size()) << "not every step came; it showed:\n" << run.shown;
        return run;
    }

    std::string root;
    std::string cli;
};

// Every way out gives the terminal back as it was, with the status of --play.
TEST_F(CompareCliTest, TheTerminalIsRestoredOnEveryWayOut) {
    struct Case {
        const char* name;
        std::string keys;
        int signal;
        int status;
    };
    const Case cases[] = {
        {"q", "q", 0, 0},
        {"Ctrl-C", "\x03", 0, 130},
        {"SIGINT", "", SIGINT, 130},
        {"SIGTERM", "", SIGTERM, 130},
        {"SIGHUP", "", SIGHUP, 130},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Keys first, so that the loop, the seeks and the switch run before the way out.
        TerminalRun run =
            Run({"--compare", Path("music.wav")},
                {{"loop off", "b \x1b[C\x1b[D\x1b[H[]l", 0}, {"loop off", c.keys, c.signal}});
        EXPECT_EQ(run.status, c.status) << run.shown;
        EXPECT_TRUE(run.restored);
    }
}

TEST_F(CompareCliTest, AnAbxRunScoresTheScriptedAnswers) {
    // Seed 42 draws X as BAAAABABABAABBBA: twelve answers right, then four wrong.
    const std::string x = "BAAAABABABAABBBA";
    std::vector<Step> steps;
    for (size_t i = 0; i < x.size(); ++i) {
        const bool right = i < 12;
        const std::string trial = "trial " + std::to_string(i + 1) + "/16";
        // Listening to each, at the same position, then X, which the status shows as X.
        steps.push_back({trial, "abx", 0});
        steps.push_back({trial + "  X", (x[i] == 'A') == right ? "1" : "2", 0});
    }
    TerminalRun run = Run({"--abx", "--seed", "42", "--", Path("music.wav")}, steps);
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_TRUE(run.restored);
    EXPECT_NE(run.shown.find("12/16 correct, p = 0.0384"), std::string::npos) << run.shown;
    std::string expectedAnswers;
    for (size_t i = 0; i < x.size(); ++i) {
        expectedAnswers += i < 12 ? x[i] : (x[i] == 'A' ? 'B' : 'A');
    }
    EXPECT_EQ(run.out,
              "abx correct=12 trials=16 p=0.0384 x=" + x + " answers=" + expectedAnswers + "\n");
    // Blind until the end: the status line names X only as X.
    const std::string beforeEnd = run.shown.substr(0, run.shown.find("correct, p ="));
    EXPECT_EQ(beforeEnd.find(x), std::string::npos);
    EXPECT_NE(beforeEnd.find("trial 16/16  X"), std::string::npos);

    // Stopped half-way: no score at all.
    TerminalRun stopped = Run({"--abx", "--trials=4", "--seed=1", Path("music.wav")},
                              {{"trial 1/4", "1", 0}, {"trial 2/4", "q", 0}});
    EXPECT_EQ(stopped.status, 130);
    EXPECT_TRUE(stopped.restored);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.shown.find("correct"), std::string::npos);
}

TEST_F(CompareCliTest, RefusesWhatCannotBeCompared) {
    // Half a second against the second's Ogg file: a length apart.
    ASSERT_TRUE(fixture::WriteFileBytes(
        Path("short.wav"),
        fixture::MakeWavFile(2, 44100, 16, fixture::MakeNoise(22050, 2, 16, 4))));
    std::filesystem::copy_file(Path("music.ogg"), Path("short.ogg"));
    TerminalRun differ = Run({"--compare", Path("short.wav")}, {});
    EXPECT_EQ(differ.status, 1);
    EXPECT_NE(differ.shown.find("differ by more than 1 frame"), std::string::npos) << differ.shown;
    EXPECT_TRUE(differ.restored);

    TerminalRun noOutput = Run({"--compare", Path("music.wav")}, {}, "no-such-driver");
    EXPECT_EQ(noOutput.status, 3);
    EXPECT_NE(noOutput.shown.find("the sound output could not start"), std::string::npos);
    EXPECT_TRUE(noOutput.restored);

    TerminalRun noOgg = Run({"--abx", Path("missing.wav")}, {});
    EXPECT_EQ(noOgg.status, 1);
    EXPECT_NE(noOgg.shown.find("missing.wav: could not be loaded"), std::string::npos);

    struct Usage {
        std::vector<std::string> args;
        const char* says;
    };
    const Usage usages[] = {
        {{"--compare"}, "no SOURCE given"},
        {{"--compare", "--trials", "4", "a.wav"}, "--compare takes no --trials"},
        {{"--abx", "--trials", "0", "a.wav"}, "--trials takes a number from 1 to 10000"},
        {{"--abx", "--seed", "-3", "a.wav"}, "--seed takes a number"},
        {{"--abx", "--compare", "a.wav"}, "--abx and --compare exclude each other"},
        {{"--compare", "--quality", "0.5", "a.wav"}, "--compare takes no --quality"},
    };
    for (const Usage& usage : usages) {
        TerminalRun run = Run(usage.args, {});
        EXPECT_EQ(run.status, 2) << usage.says;
        EXPECT_NE(run.shown.find(usage.says), std::string::npos) << run.shown;
    }

    // Without a terminal for the keys it says so before loading anything.
    const pid_t pid = fork();
    if (pid == 0) {
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        const int sink = open(Path("said.txt").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(sink, STDERR_FILENO);
        execl(cli.c_str(), cli.c_str(), "--compare", Path("music.wav").c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 2);
    const Bytes said = fixture::ReadFileBytes(Path("said.txt"));
    EXPECT_NE(std::string(said.begin(), said.end()).find("needs a terminal on standard input"),
              std::string::npos);
}

}  // namespace
