// velmorandquist-cli --compare and --abx as a user runs them: on a pseudo-terminal, keys typed
// into it, sound on SDL's disk driver. What the terminal is left in after each way out, the
// blind test's score for scripted answers, and the refusals.

#include "batch/ogg_encoder.h"
#include "batch/wav_reader.h"
#include "preview/sha256.h"
#include "tests/support/cli_program.h"
#include "tests/support/json_value.h"
#include "tests/support/wav_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cmath>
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

// A key typed, or a signal sent, once the terminal has shown waitFor after what the step
// before waited for.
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
    // typedAhead is on the terminal before the program starts, as keys typed while it loads.
    TerminalRun Run(const std::vector<std::string>& args, const std::vector<Step>& steps,
                    const char* driver = "disk", const std::string& typedAhead = "") const {
        TerminalRun run;
        int master = -1;
        int slave = -1;
        int out[2];
        struct winsize size {};
        size.ws_row = 24;
        size.ws_col = static_cast<unsigned short>(columns);
        if (openpty(&master, &slave, nullptr, nullptr, columns > 0 ? &size : nullptr) != 0 ||
            pipe(out) != 0) {
            ADD_FAILURE() << "no pseudo-terminal";
            return run;
        }
        struct termios before {};
        tcgetattr(slave, &before);
        if (!typedAhead.empty()) {
            EXPECT_EQ(write(master, typedAhead.data(), typedAhead.size()),
                      static_cast<ssize_t>(typedAhead.size()));
        }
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
        size_t searchFrom = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(GuardMs);
        int status = 0;
        for (;;) {
            size_t found = 0;
            while (step < steps.size() &&
                   (found = run.shown.find(steps[step].waitFor, searchFrom)) != std::string::npos) {
                searchFrom = found + steps[step].waitFor.size();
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
    int columns = 0;  // the terminal's width; 0 leaves the pseudo-terminal's own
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
        // Listening to each, at the same position, then X, which the status shows as X; the
        // answer once X has played long enough.
        steps.push_back({trial, "abx", 0});
        steps.push_back({trial + "  X", "", 0});
        steps.push_back({"answer 1 or 2", (x[i] == 'A') == right ? "1" : "2", 0});
    }
    TerminalRun run = Run({"--abx", "--seed", "42", "--", Path("music.wav")}, steps);
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_TRUE(run.restored);
    EXPECT_NE(run.shown.find("12/16 correct, p = 0.0384, seeded=yes"), std::string::npos)
        << run.shown;
    std::string expectedAnswers;
    for (size_t i = 0; i < x.size(); ++i) {
        expectedAnswers += i < 12 ? x[i] : (x[i] == 'A' ? 'B' : 'A');
    }
    EXPECT_EQ(run.out, "abx correct=12 trials=16 p=0.0384 seeded=yes x=" + x +
                           " answers=" + expectedAnswers + "\n");
    // Blind until the end: the status line names X only as X.
    const std::string beforeEnd = run.shown.substr(0, run.shown.find("correct, p ="));
    EXPECT_EQ(beforeEnd.find(x), std::string::npos);
    EXPECT_NE(beforeEnd.find("trial 16/16  X"), std::string::npos);

    // Stopped half-way: no score at all.
    TerminalRun stopped = Run({"--abx", "--trials=5", "--seed=1", Path("music.wav")},
                              {{"trial 1/5", "x", 0}, {"answer 1 or 2", "1", 0},
                               {"trial 2/5", "q", 0}});
    EXPECT_EQ(stopped.status, 130);
    EXPECT_TRUE(stopped.restored);
    EXPECT_EQ(stopped.out, "");
    EXPECT_EQ(stopped.shown.find("correct"), std::string::npos);
}

// Keys typed while the sounds load are dropped; an answer before X was heard is refused; u
// takes an answer back; the record holds the run, and the lines say it was seeded.
TEST_F(CompareCliTest, AnswersWaitForXAndTheRunIsRecorded) {
    // Seed 42 draws X as BAAAA.
    const std::vector<Step> steps = {
        {"trial 1/5", "1", 0},
        {"refused: listen to X first", "x", 0},
        {"answer 1 or 2", "2", 0},       // right
        {"trial 2/5", "", 0},
        {"answer 1 or 2", "2", 0},       // wrong, and taken back
        {"trial 3/5", "u", 0},
        {"answer taken back", "1", 0},   // right
        {"trial 3/5", "", 0},
        {"answer 1 or 2", "1", 0},
        {"trial 4/5", "", 0},
        {"answer 1 or 2", "1", 0},
        {"trial 5/5", "", 0},
        {"answer 1 or 2", "2", 0},       // wrong
    };
    const std::string log = Path("runs.jsonl");
    TerminalRun run = Run({"--abx", "--trials", "5", "--seed", "42", "--log", log,
                           Path("music.wav")},
                          steps, "disk", "12u1q");
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_EQ(run.out, "abx correct=4 trials=5 p=0.188 seeded=yes x=BAAAA answers=BAAAB\n");
    EXPECT_NE(run.shown.find("4/5 correct, p = 0.188, seeded=yes"), std::string::npos);

    // A second run appends its own line: quit at once, unseeded.
    TerminalRun quit = Run({"--abx", "--trials", "5", "--log", log, Path("music.wav")},
                           {{"trial 1/5", "q", 0}});
    EXPECT_EQ(quit.status, 130);
    const Bytes bytes = fixture::ReadFileBytes(log);
    const std::string text(bytes.begin(), bytes.end());
    std::vector<std::string> lines;
    for (size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        lines.push_back(text.substr(start, end - start));
    }
    ASSERT_EQ(lines.size(), 2u) << text;
    fixture::JsonValue record;
    std::string error;
    ASSERT_TRUE(fixture::ParseJson(lines[0], record, error)) << error << "\n" << lines[0];
    EXPECT_EQ(record["date"].text.size(), 20u) << record["date"].text;
    const std::string names[2] = {Path("music.wav"), Path("music.ogg")};
    const char* sides[2] = {"a", "b"};
    for (int i = 0; i < 2; ++i) {
        uint64_t size = 0;
        std::string digest;
        ASSERT_TRUE(HashFileSha256(names[i], size, digest));
        EXPECT_EQ(record[sides[i]]["path"].text, names[i]);
        EXPECT_EQ(record[sides[i]]["bytes"].number, static_cast<double>(size));
        EXPECT_EQ(record[sides[i]]["sha256"].text, digest);
    }
    EXPECT_EQ(record["trials"].number, 5);
    EXPECT_EQ(record["seed"].number, 42);
    EXPECT_TRUE(record["finished"].boolean);
    ASSERT_EQ(record["answers"].items.size(), 5u);
    const char* answers = "BAAAB";
    for (size_t i = 0; i < 5; ++i) {
        const fixture::JsonValue& trial = record["answers"].items[i];
        EXPECT_EQ(trial["x"].text, std::string(1, "BAAAA"[i]));
        EXPECT_EQ(trial["answer"].text, std::string(1, answers[i]));
        EXPECT_GT(trial["seconds"].number, 0.4);
    }
    // Only the selections the listener made; the one kept after each answer is none.
    EXPECT_EQ(record["answers"].items[0]["selections"].text, "x");
    EXPECT_EQ(record["answers"].items[1]["selections"].text, "");
    EXPECT_EQ(record["correct"].number, 4);
    EXPECT_EQ(record["p"].text, "0.188");

    ASSERT_TRUE(fixture::ParseJson(lines[1], record, error)) << error << "\n" << lines[1];
    EXPECT_EQ(record["seed"].text, "system");
    EXPECT_FALSE(record["finished"].boolean);
    EXPECT_EQ(record["answered"].number, 0);
    EXPECT_EQ(record["p"].text, "1.00");
}

// Practice tells each answer and keeps no score; upper-case keys act as lower-case ones.
TEST_F(CompareCliTest, PracticeTellsEachAnswer) {
    TerminalRun run = Run({"--abx", "--practice", "--trials", "2", "--seed", "42",
                           Path("music.wav")},
                          {{"practice trial 1/2", "X", 0},
                           {"answer 1 or 2", "2", 0},
                           {"trial 1: right, X was B", "", 0},
                           {"answer 1 or 2", "2", 0}});
    EXPECT_EQ(run.status, 0) << run.shown;
    EXPECT_NE(run.shown.find("practice over after 2 trials; no score is kept"),
              std::string::npos);
    EXPECT_EQ(run.out, "abx practice trials=2 seeded=yes\n");
    EXPECT_EQ(run.shown.find("correct"), std::string::npos);
}

// A 48 kHz sine played through --compare: what reaches the device holds the tone and nothing
// else above -90 dBFS, where repeated or dropped samples put spurious tones at -19 dB.
TEST_F(CompareCliTest, OtherRatesArriveWithoutSpuriousTones) {
    const uint32_t frames = 2 * 48000;
    Bytes samples;
    const double pi = std::acos(-1.0);
    for (uint32_t i = 0; i < frames; ++i) {
        const auto value = static_cast<int16_t>(std::lround(16384.0 * std::sin(2 * pi * 5000.0 * i / 48000.0)));
        for (int c = 0; c < 2; ++c) {
            fixture::AppendU16(samples, static_cast<uint16_t>(value));
        }
    }
    ASSERT_TRUE(fixture::WriteFileBytes(Path("sine.wav"), fixture::MakeWavFile(2, 48000, 16, samples)));
    ASSERT_TRUE(fixture::WriteFileBytes(Path("same.wav"), fixture::MakeWavFile(2, 48000, 16, samples)));
    TerminalRun run = Run({"--compare", Path("sine.wav"), Path("same.wav")},
                          {{" 0:01.2 / 0:02.0", "q", 0}});
    ASSERT_EQ(run.status, 0) << run.shown;
    const Bytes played = fixture::ReadFileBytes(Path("played.raw"));
    size_t first = 0;
    while (first + 4 <= played.size() && played[first] == 0 && played[first + 1] == 0) {
        first += 4;
    }
    // Half a second from 0.2 s on: 2500 whole periods at 44100 Hz, fitted by least squares.
    const size_t count = 22050;
    const size_t start = first / 4 + 8820;
    ASSERT_LE((start + count) * 4, played.size());
    double sumCos = 0;
    double sumSin = 0;
    std::vector<double> left(count);
    for (size_t i = 0; i < count; ++i) {
        int16_t value;
        std::memcpy(&value, played.data() + (start + i) * 4, 2);
        left[i] = value;
        sumCos += value * std::cos(2 * pi * 5000.0 * i / 44100.0);
        sumSin += value * std::sin(2 * pi * 5000.0 * i / 44100.0);
    }
    const double c = 2 * sumCos / count;
    const double s = 2 * sumSin / count;
    EXPECT_NEAR(std::hypot(c, s), 16384.0, 50.0);
    double residual = 0;
    for (size_t i = 0; i < count; ++i) {
        const double fitted = c * std::cos(2 * pi * 5000.0 * i / 44100.0) +
                              s * std::sin(2 * pi * 5000.0 * i / 44100.0);
        residual += (left[i] - fitted) * (left[i] - fitted);
    }
    // Everything but the tone, all spurious components together.
    const double residualDb = 20 * std::log10(std::sqrt(residual / count) / 32768.0);
    EXPECT_LT(residualDb, -90.0);
}

// On a narrow terminal the status line is cut to its width, so that it never wraps into lines
// that each redraw would leave behind.
TEST_F(CompareCliTest, TheStatusLineFitsANarrowTerminal) {
    columns = 24;
    TerminalRun run = Run({"--abx", "--trials", "5", Path("music.wav")},
                          {{"trial 1/5", "[", 0}, {"trial 1/5", "q", 0}});
    EXPECT_EQ(run.status, 130);
    size_t lines = 0;
    for (size_t start = run.shown.find("\rtrial"); start != std::string::npos;
         start = run.shown.find("\rtrial", start + 1)) {
        const size_t end = run.shown.find("\033[K", start);
        ASSERT_NE(end, std::string::npos);
        EXPECT_LE(end - start - 1, 23u) << run.shown.substr(start + 1, end - start - 1);
        ++lines;
    }
    EXPECT_GT(lines, 1u);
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
    EXPECT_NE(noOgg.shown.find("missing.wav: could not be loaded: cannot open: No such file"),
              std::string::npos);

    // Two files of any kind the program loads, each refused with its reader's reason, or as
    // too short, or as not aligned in time.
    const Bytes noise = fixture::MakeNoise(44100, 2, 16, 9);
    Bytes late(noise.size(), 0);
    std::memcpy(late.data() + 300 * 4, noise.data(), noise.size() - 300 * 4);
    ASSERT_TRUE(fixture::WriteFileBytes(Path("noise.wav"), fixture::MakeWavFile(2, 44100, 16, noise)));
    ASSERT_TRUE(fixture::WriteFileBytes(Path("late.wav"), fixture::MakeWavFile(2, 44100, 16, late)));
    ASSERT_TRUE(fixture::WriteFileBytes(Path("one.wav"),
                                        fixture::MakeWavFile(1, 8000, 8, Bytes(1, 0x90))));
    ASSERT_TRUE(fixture::WriteFileBytes(Path("notes.ogg"), fixture::TextBytes("OggS, but no")));
    ASSERT_TRUE(fixture::WriteFileBytes(Path("notes.txt"), fixture::TextBytes("nothing")));
    struct Refusal {
        std::string first;
        std::string second;
        const char* says;
    };
    const Refusal refusals[] = {
        {"noise.wav", "late.wav", "B lags A by 300 frames"},
        {"late.wav", "noise.wav", "A lags B by 300 frames"},
        {"one.wav", "noise.wav", "one.wav: 6 frames at 44100 Hz is too short to compare"},
        {"noise.wav", "notes.txt", "notes.txt: could not be loaded: not a RIFF WAVE file"},
        {"noise.wav", "notes.ogg", "notes.ogg: could not be loaded: not an Ogg Vorbis file"},
    };
    for (const Refusal& refusal : refusals) {
        TerminalRun run = Run({"--compare", Path(refusal.first), Path(refusal.second)}, {});
        EXPECT_EQ(run.status, 1) << refusal.says;
        EXPECT_NE(run.shown.find(refusal.says), std::string::npos) << run.shown;
    }
    // Levels: printed for every pair, with a warning above 0.2 dB.
    Bytes quieter = noise;
    for (size_t i = 0; i + 1 < quieter.size(); i += 2) {
        const auto value = static_cast<int16_t>(quieter[i] | (quieter[i + 1] << 8));
        const auto lowered = static_cast<uint16_t>(static_cast<int16_t>(value * 0.95));
        quieter[i] = static_cast<uint8_t>(lowered);
        quieter[i + 1] = static_cast<uint8_t>(lowered >> 8);
    }
    ASSERT_TRUE(fixture::WriteFileBytes(Path("quieter.wav"), fixture::MakeWavFile(2, 44100, 16, quieter)));
    TerminalRun louder = Run({"--compare", Path("noise.wav"), Path("quieter.wav")},
                             {{"loop off", "q", 0}});
    EXPECT_EQ(louder.status, 0);
    EXPECT_NE(louder.shown.find("difference 0.45 dB"), std::string::npos) << louder.shown;
    EXPECT_NE(louder.shown.find("a level difference alone can be heard"), std::string::npos);
    TerminalRun same = Run({"--compare", Path("noise.wav"), Path("noise.wav")},
                           {{"loop off", "q", 0}});
    EXPECT_NE(same.shown.find("difference 0.00 dB"), std::string::npos) << same.shown;
    EXPECT_EQ(same.shown.find("level difference alone"), std::string::npos);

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
        {{"--abx", "--trials", "4", "a.wav"}, "with fewer, no score could reach p < 0.05"},
        {{"--compare", "a.wav", "b.wav", "c.wav"}, "--compare takes one SOURCE or two files"},
        {{"--compare", "--log", "x.jsonl", "a.wav"}, "--compare takes no --log"},
        {{"--compare", "--practice", "a.wav"}, "--compare takes no --practice"},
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
