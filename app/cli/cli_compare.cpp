#include "app/cli/cli_compare.h"

#include "app/cli/cli_player.h"
#include "app/cli/cli_signals.h"
#include "app/cli/raw_terminal.h"
#include "app/cli/terminal_text.h"
#include "platform/sdl/sdl_sound.h"
#include "preview/ab_switch.h"
#include "preview/abx_trials.h"
#include "preview/play_preview.h"
#include "preview/sound_stream.h"

#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t voiceRate = 44100;
constexpr int64_t seekFrames = 5 * voiceRate;
constexpr int statusPeriodMs = 50;

// The blind test's progress; unused by --compare.
struct AbxRun {
    std::vector<int32_t> sides;    // what X is, trial by trial
    std::vector<int32_t> answers;  // what the listener said, for the trials answered
    bool onX = false;              // X was the last thing chosen
};

std::atomic<bool> stopRequested{false};
// A status line redrawn every 50 ms is for a terminal only, never for a log.
bool showStatus = false;

void HandleStopSignal(int) { stopRequested.store(true, std::memory_order_relaxed); }

std::string Clock(int32_t frame) {
    const int tenths =
        static_cast<int>((static_cast<int64_t>(frame) * 10 + voiceRate / 2) / voiceRate);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%d", tenths / 600, tenths / 10 % 60, tenths % 10);
    return text;
}

std::string LoopText(const AbSwitch& ab) {
    if (!AbLoopSet(ab)) {
        return "loop off";
    }
    return "loop " + Clock(ab.loopStart) + "-" + Clock(ab.loopEnd);
}

void DrawStatus(const AbSwitch& ab, const AbxRun* abx) {
    if (!showStatus) {
        return;
    }
    std::string heard = ab.heard == SideA ? "A" : "B";
    std::string line = "\r";
    if (abx != nullptr) {
        // Blind: X is shown as X, never as what it is.
        heard = abx->onX ? "X" : heard;
        line += "trial " + std::to_string(abx->answers.size() + 1) + "/" +
                std::to_string(abx->sides.size()) + "  ";
    }
    const int32_t position = AbPosition(ab);
    line += heard + "  " + Clock(position < 0 ? 0 : position) + " / " + Clock(ab.length) + "  " +
            LoopText(ab) + "\033[K";
    std::fputs(line.c_str(), stderr);
    std::fflush(stderr);
}

// The keys both modes share: seeking and the loop. False for any other key.
bool ApplyTransportKey(AbSwitch& ab, int32_t key) {
    const int32_t position = AbPosition(ab);
    switch (key) {
        case KeyLeft:
            SeekAbSwitch(ab, int64_t{position} - seekFrames);
            return true;
        case KeyRight:
            SeekAbSwitch(ab, int64_t{position} + seekFrames);
            return true;
        case KeyHome:
            SeekAbSwitch(ab, 0);
            return true;
        case '[':
            SetAbLoopStart(ab);
            return true;
        case ']':
            SetAbLoopEnd(ab);
            return true;
        case 'l':
            ClearAbLoop(ab);
            return true;
        default:
            return false;
    }
}

enum KeyOutcome { KeyGoOn, KeyQuit, KeyInterrupted, KeyFinished };

KeyOutcome ApplyCompareKey(AbSwitch& ab, int32_t key) {
    if (key == 'a' || key == 'b') {
        SwitchAbSide(ab, key == 'a' ? SideA : SideB);
    } else if (key == ' ') {
        SwitchAbSide(ab, ab.heard == SideA ? SideB : SideA);
    } else if (!ApplyTransportKey(ab, key)) {
        return key == 'q' ? KeyQuit : key == KeyInterrupt ? KeyInterrupted : KeyGoOn;
    }
    return KeyGoOn;
}

KeyOutcome ApplyAbxKey(AbSwitch& ab, AbxRun& abx, int32_t key) {
    const size_t trial = abx.answers.size();
    if (key == 'a' || key == 'b' || key == 'x') {
        abx.onX = key == 'x';
        SwitchAbSide(ab, key == 'x' ? abx.sides[trial] : key == 'a' ? SideA : SideB);
    } else if (key == '1' || key == '2') {
        abx.answers.push_back(key == '1' ? SideA : SideB);
        if (abx.answers.size() == abx.sides.size()) {
            return KeyFinished;
        }
        // The next trial starts on A, where the listener is, so that nothing tells its X.
        abx.onX = false;
        SwitchAbSide(ab, SideA);
    } else if (!ApplyTransportKey(ab, key)) {
        return key == 'q' ? KeyQuit : key == KeyInterrupt ? KeyInterrupted : KeyGoOn;
    }
    return KeyGoOn;
}

// Reads and applies keys until the session ends; the outcome that ended it.
KeyOutcome RunKeys(AbSwitch& ab, AbxRun* abx) {
    for (;;) {
        DrawStatus(ab, abx);
        if (stopRequested.load(std::memory_order_relaxed)) {
            return KeyInterrupted;
        }
        struct pollfd input {
            STDIN_FILENO, POLLIN, 0
        };
        const int ready = poll(&input, 1, statusPeriodMs);
        if (ready < 0 && errno == EINTR) {
            continue;
        }
        if (ready < 0 || (ready > 0 && (input.revents & (POLLERR | POLLNVAL)) != 0)) {
            return KeyInterrupted;
        }
        if (ready == 0) {
            continue;
        }
        uint8_t bytes[64];
        const ssize_t count = read(STDIN_FILENO, bytes, sizeof bytes);
        if (count < 0 && (errno == EINTR || errno == EAGAIN)) {
            continue;
        }
        if (count <= 0) {
            return KeyInterrupted;  // the terminal went away
        }
        int32_t keys[64];
        const int found = DecodeTerminalKeys(bytes, static_cast<int>(count), keys, 64);
        for (int i = 0; i < found; ++i) {
            const KeyOutcome outcome =
                abx != nullptr ? ApplyAbxKey(ab, *abx, keys[i]) : ApplyCompareKey(ab, keys[i]);
            if (outcome != KeyGoOn) {
                return outcome;
            }
        }
    }
}

void PrintAbxResult(const AbxRun& abx) {
    int32_t correct = 0;
    std::string sides;
    std::string answers;
    for (size_t i = 0; i < abx.sides.size(); ++i) {
        correct += abx.answers[i] == abx.sides[i] ? 1 : 0;
        sides += abx.sides[i] == SideA ? 'A' : 'B';
        answers += abx.answers[i] == SideA ? 'A' : 'B';
    }
    const int32_t trials = static_cast<int32_t>(abx.sides.size());
    const std::string p = ProbabilityText(GuessProbability(correct, trials));
    std::fprintf(stderr, "%d/%d correct, p = %s\n", correct, trials, p.c_str());
    std::printf("abx correct=%d trials=%d p=%s x=%s answers=%s\n", correct, trials, p.c_str(),
                sides.c_str(), answers.c_str());
    std::fflush(stdout);
}

// Both sounds as the Play buttons have them; false after the message.
bool LoadBoth(const std::string& source, PcmSound& a, PcmSound& b) {
    std::string loaded;
    for (int32_t kind : {PreviewWav, PreviewOgg}) {
        if (!LoadPreviewSound(kind, source, kind == PreviewWav ? a : b, loaded)) {
            std::fprintf(stderr, "velmorandquist-cli: %s: could not be loaded\n",
                         EscapedForTerminal(loaded).c_str());
            return false;
        }
    }
    if (!AbLengthsMatch(a, b)) {
        std::fprintf(stderr,
                     "velmorandquist-cli: %s: the WAV file has %u frames and the Ogg file %u: "
                     "they differ by more than %u frame and cannot be compared\n",
                     EscapedForTerminal(source).c_str(), a.frameCount, b.frameCount,
                     kAbLengthTolerance);
        return false;
    }
    return true;
}

int RunSession(const CliOptions& options, PcmSound& a, PcmSound& b) {
    const bool blind = options.mode == CliMode::Abx;
    AbxRun abx;
    if (blind && !DrawAbxSides(options.trials, options.seeded, options.seed, abx.sides)) {
        std::fputs("velmorandquist-cli: the system's random source cannot be read\n", stderr);
        return ExitNotLoaded;
    }
    if (!LoadBoth(options.inputs[0], a, b)) {
        return ExitNotLoaded;
    }
    if (!StartSoundStream(SdlSoundBackend(), nullptr, 2, voiceRate, 16, 4410, 4)) {
        PrintSoundOutputFailure();
        return ExitNoSoundOutput;
    }
    AbSwitch ab;
    if (!StartAbSwitch(ab, a, b, SideA)) {
        std::fputs("velmorandquist-cli: the sound output could not start\n", stderr);
        return ExitNoSoundOutput;
    }
    if (!EnterRawTerminal(STDIN_FILENO)) {
        StopAbSwitch(ab);
        std::fputs("velmorandquist-cli: the terminal on standard input cannot take keys\n", stderr);
        return ExitUsage;
    }
    const KeyOutcome outcome = RunKeys(ab, blind ? &abx : nullptr);
    RestoreTerminal();
    if (showStatus) {
        std::fputs("\r\033[K", stderr);
    }
    StopAbSwitch(ab);
    if (outcome == KeyFinished) {
        PrintAbxResult(abx);
        return ExitPlayed;
    }
    if (outcome == KeyQuit && !blind) {
        return ExitPlayed;
    }
    if (blind) {
        std::fprintf(stderr, "velmorandquist-cli: stopped after %zu of %zu trials; no score\n",
                     abx.answers.size(), abx.sides.size());
    }
    return ExitPlayStopped;
}

}  // namespace

int RunListening(const CliOptions& options) {
    if (isatty(STDIN_FILENO) != 1) {
        std::fprintf(stderr,
                     "velmorandquist-cli: %s needs a terminal on standard input for "
                     "its keys\n",
                     options.mode == CliMode::Abx ? "--abx" : "--compare");
        return ExitUsage;
    }
    showStatus = isatty(STDERR_FILENO) == 1;
    HandleStopSignals(HandleStopSignal);
    PcmSound a;
    PcmSound b;
    const int result = RunSession(options, a, b);
    // Whatever ended the session, the terminal is the user's again and no device callback
    // runs while the process tears down.
    RestoreTerminal();
    ShutdownSoundStream();
    ReleasePcmSound(a);
    ReleasePcmSound(b);
    return result;
}
