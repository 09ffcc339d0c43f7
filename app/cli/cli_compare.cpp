/*
 * Plays two versions of a sound through one switch and lets terminal keys drive it, as an open
 * comparison or as a blind test. RunListening owns the sounds and the session and does the last
 * cleanup; RunSession loads and checks the files, starts the sound, takes over the terminal, and
 * turns the outcome of RunKeys into messages and an exit status. RunKeys redraws the status line
 * and applies each key with a fresh look at what is being heard. A stop signal merely sets a flag,
 * which that loop polls.
 */
#include "app/cli/cli_compare.h"

#include "app/cli/cli_player.h"
#include "app/cli/cli_progress.h"
#include "app/cli/terminal_keys.h"
#include "app/cli/terminal_text.h"
#include "batch/batch_job.h"
#include "platform/system_sound.h"
#include "platform/terminal.h"
#include "preview/ab_switch.h"
#include "preview/abx_trials.h"
#include "preview/blind_test_session.h"
#include "preview/clock_text.h"
#include "preview/listening_sounds.h"
#include "preview/sha256.h"
#include "preview/voice_mixer.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

// Five seconds as a count of frames, the unit in which the switch keeps its positions.
constexpr int64_t seekFrames = 5 * VoiceRate;
// Paces the redraw, and bounds how long a stop request waits when nothing else ends the wait for a
// key.
constexpr int statusPeriodMs = 20;
// Above this the louder version may be picked by its level alone.
constexpr double levelWarningDb = 0.2;

// What the key handlers share; blind decides which of the two key sets applies and what the status
// line may show.
struct Session {
    bool blind = false;
    AbSwitch ab;
    BlindTestSession blindTest;  // on ab
    std::string note;  // a word for the status line: a refusal, a practice answer's verdict
};

// Written by the signal handler and polled by RunKeys. Relaxed order is enough, because no other
// data is handed over with the flag.
std::atomic<bool> stopRequested{false};
// A status line redrawn every few milliseconds is for a terminal only, never for a log.
bool showStatus = false;

// Does no more than set the flag: printing or restoring the terminal is not allowed inside a
// signal handler and is left to the normal way out.
void HandleStopSignal(int) { stopRequested.store(true, std::memory_order_relaxed); }

// To the second decimal of the frame: marks are not rounded to a block any more.
std::string Mark(int32_t frame) {
    // The product is taken in 64 bits, as 32 would overflow after about eight minutes at 44100 Hz;
    // half a rate is added to round to the nearest hundredth. A frame 75.5 s in gives 7550, shown
    // as 1:15.50.
    const int hundredths =
        static_cast<int>((static_cast<int64_t>(frame) * 100 + VoiceRate / 2) / VoiceRate);
    char text[32];
    std::snprintf(text, sizeof text, "%d:%02d.%02d", hundredths / 6000, hundredths / 100 % 60,
                  hundredths % 100);
    return text;
}

// A loop that spans the whole sound is the same as none, so it reads "loop off".
std::string LoopText(AbSwitch& ab) {
    int32_t start = 0;
    int32_t end = 0;
    AbLoop(ab, start, end);
    if (start == 0 && end == ab.length) {
        return "loop off";
    }
    return "loop " + Mark(start) + "-" + Mark(end);
}

// Builds the line from the look its caller took, so the position and the X-heard hint belong to
// the same moment.
void DrawStatus(Session& session, const AbHeard& heard) {
    if (!showStatus) {
        return;
    }
    std::string line;
    std::string shown = session.ab.selected == SideA ? "A" : "B";
    const AbxRun& abx = session.blindTest.run;
    if (session.blind) {
        // Blind: X is shown as X, never as what it is.
        shown = abx.selection == 'x' ? "X" : shown;
        // The number needs no upper limit: the last answer makes RunKeys return before another
        // draw, so current is still below the count here.
        line += std::string(abx.practice ? "practice " : "") + "trial " +
                std::to_string(abx.current + 1) + "/" + std::to_string(abx.trials.size()) + "  ";
    }
    line += shown + "  " + ClockText(heard.position, VoiceRate) + " / " +
            ClockText(session.ab.length, VoiceRate) + "  " + LoopText(session.ab);
    if (session.blind) {
        line += AbxXHeard(abx, heard.framesPlayed) ? "  answer 1 or 2" : "  X unheard";
    }
    if (!session.note.empty()) {
        line += "  " + session.note;
    }
    // Cut to the width, one column short of it: a line that fills the last column wraps on
    // some terminals, and the next redraw would leave the old one standing above.
    const int columns = TerminalColumns(StandardStream::Error);
    // With 80 columns at most 79 bytes stay. A width of 0 or 1 gives nothing useful to cut to, and
    // the line is left whole.
    if (columns > 1 && line.size() > static_cast<size_t>(columns - 1)) {
        line.resize(static_cast<size_t>(columns - 1));
    }
    std::fputs(LineInPlace(line).c_str(), stderr);
    std::fflush(stderr);
}

// The keys both modes share: seeking and the loop. False for any other key.
bool ApplyTransportKey(Session& session, int32_t key, const AbHeard& heard) {
    AbSwitch& ab = session.ab;
    // A negative position counts as the start, so that seeking from it has a sensible base.
    const int32_t position = heard.position < 0 ? 0 : heard.position;
    switch (key) {
        case KeyLeft:
            // The target may be negative, as 2 s in it is 3 s before the start; it is passed on in
            // 64 bits for SeekAbSwitch to deal with.
            SeekAbSwitch(ab, int64_t{position} - seekFrames);
            return true;
        case KeyRight:
            SeekAbSwitch(ab, int64_t{position} + seekFrames);
            return true;
        case KeyHome:
            SeekAbSwitch(ab, 0);
            return true;
        case '[':
        case ']':
            // A refused mark still counts as a handled key; the user learns of it from the note.
            if (!(key == '[' ? SetAbLoopStart(ab) : SetAbLoopEnd(ab))) {
                session.note = "a loop shorter than 0.1 s is refused";
            }
            return true;
        case 'l':
            ClearAbLoop(ab);
            return true;
        default:
            return false;
    }
}

// KeyGoOn keeps RunKeys reading; the others end it, and RunSession picks the exit status by them.
// KeyFinished comes from the blind test alone, after its last answer.
enum KeyOutcome { KeyGoOn, KeyQuit, KeyInterrupted, KeyFinished };

// The last stop for a key nobody else took: quit, interrupt, or ignore it. The interrupt key ends
// the session with the same outcome as a stop signal.
KeyOutcome OtherKey(int32_t key) {
    return key == 'q' ? KeyQuit : key == KeyInterrupt ? KeyInterrupted : KeyGoOn;
}

// The comparison's own keys are tried first, then the shared ones, then quitting.
KeyOutcome ApplyCompareKey(Session& session, int32_t key, const AbHeard& heard) {
    AbSwitch& ab = session.ab;
    if (key == 'a' || key == 'b') {
        SelectAbSide(ab, key == 'a' ? SideA : SideB);
    } else if (key == ' ') {
        SelectAbSide(ab, ab.selected == SideA ? SideB : SideA);
    } else if (!ApplyTransportKey(session, key, heard)) {
        return OtherKey(key);
    }
    return KeyGoOn;
}

KeyOutcome ApplyAbxKey(Session& session, int32_t key, const AbHeard& heard) {
    // A reference to the live run, so its fields change when an answer below is recorded.
    const AbxRun& abx = session.blindTest.run;
    if (key == 'a' || key == 'b' || key == 'x') {
        SelectInBlindTest(session.blindTest, static_cast<char>(key), heard);
    } else if (key == '1' || key == '2') {
        // Kept before answering, because an accepted answer moves current on. With current at 2
        // the verdict must read the trial at index 2 and call it "trial 3".
        const size_t trial = abx.current;
        const AbxAnswer answer =
            AnswerBlindTest(session.blindTest, key == '1' ? SideA : SideB, heard);
        // Leaves before the verdict below, which would otherwise read a trial that has no answer
        // yet and give X away.
        if (answer == AnswerRefused) {
            session.note = "refused: listen to X first";
            return KeyGoOn;
        }
        // Practice alone tells what X was; in a scored test nothing is said until the end.
        if (abx.practice) {
            const AbxTrial& answered = abx.trials[trial];
            session.note = "trial " + std::to_string(trial + 1) +
                           (answered.answer == answered.x ? ": right" : ": wrong") + ", X was " +
                           (answered.x == SideA ? "A" : "B");
        }
        // Checked after the verdict is noted, so that RunSession can still print it for the last
        // practice trial.
        if (answer == AnswerLast) {
            return KeyFinished;
        }
    } else if (key == 'u') {
        session.note = UndoBlindTestAnswer(session.blindTest, heard) ? "answer taken back"
                                                                     : "nothing to take back";
    } else if (!ApplyTransportKey(session, key, heard)) {
        return OtherKey(key);
    }
    return KeyGoOn;
}

// With Caps Lock on, or Shift held, a key means the same.
int32_t LowerKey(int32_t key) { return key >= 'A' && key <= 'Z' ? key - 'A' + 'a' : key; }

// Blind looks go through the test's session, whose count of frames played decides whether X was
// heard.
AbHeard LookAtHeard(Session& session) {
    return session.blind ? LookAtBlindTest(session.blindTest) : AbHeardNow(session.ab);
}

// Reads and applies keys until the session ends; the outcome that ended it.
KeyOutcome RunKeys(Session& session) {
    for (;;) {
        // Drawn before the wait, so the effect of the last key shows at once and a timeout simply
        // leads to the next redraw.
        DrawStatus(session, LookAtHeard(session));
        if (stopRequested.load(std::memory_order_relaxed)) {
            return KeyInterrupted;
        }
        // The wait also ends by its timeout, so the key bit is tested before anything is read.
        if ((WaitForTerminal(statusPeriodMs, true) & WakeKey) == 0) {
            continue;
        }
        uint8_t bytes[64];
        const int count = ReadStandardInput(bytes, sizeof bytes);
        if (count == 0) {
            continue;
        }
        if (count < 0) {
            return KeyInterrupted;  // the terminal went away
        }
        // As many slots as there are bytes in one read, which leaves room for one key per byte.
        int32_t keys[64];
        const int found = DecodeTerminalKeys(bytes, count, keys, 64);
        for (int i = 0; i < found; ++i) {
            // One read can bring several keys, and each may change the position, the side or the
            // trial; a single look for all of them would be stale from the second on.
            const AbHeard heard = LookAtHeard(session);
            const int32_t key = LowerKey(keys[i]);
            // A note stands until the next key, so it is cleared before the key that may set a new
            // one.
            session.note.clear();
            const KeyOutcome outcome = session.blind ? ApplyAbxKey(session, key, heard)
                                                     : ApplyCompareKey(session, key, heard);
            // Keys typed after the one that ended the session are dropped.
            if (outcome != KeyGoOn) {
                return outcome;
            }
        }
    }
}

const char* SeededWord(const AbxRun& abx) { return abx.seeded ? "yes" : "no"; }

// Words for the user go to stderr and one line of fields to stdout, so a script can read the
// result alone. Practice returns before any score is worked out.
void PrintAbxResult(const AbxRun& abx) {
    const int32_t trials = static_cast<int32_t>(abx.trials.size());
    if (abx.practice) {
        std::fprintf(stderr, "practice over after %d trials; no score is kept\n", trials);
        std::printf("abx practice trials=%d seeded=%s\n", trials, SeededWord(abx));
        std::fflush(stdout);
        return;
    }
    // One letter per trial, in trial order, so the two strings can be compared by place: x=ABBA
    // with answers=ABAA is three right of four.
    std::string sides;
    std::string answers;
    for (const AbxTrial& trial : abx.trials) {
        sides += trial.x == SideA ? 'A' : 'B';
        answers += trial.answer == SideA ? 'A' : 'B';
    }
    const int32_t correct = AbxCorrect(abx);
    const std::string p = GuessProbabilityText(correct, trials);
    std::fprintf(stderr, "%d/%d correct, p = %s, seeded=%s\n", correct, trials, p.c_str(),
                 SeededWord(abx));
    std::printf("abx correct=%d trials=%d p=%s seeded=%s x=%s answers=%s\n", correct, trials,
                p.c_str(), SeededWord(abx), sides.c_str(), answers.c_str());
    std::fflush(stdout);
}

void FailLoad(const std::string& path, const std::string& reason) {
    std::fprintf(stderr, "velmorandquist-cli: %s: could not be loaded: %s\n",
                 EscapedForTerminal(path).c_str(), reason.c_str());
}

// The paths of A and B: two files as given, or a source and the Ogg file made from it.
void ChooseFiles(const CliOptions& options, std::string paths[2]) {
    // Relies on the parser's rule that these modes have one or two inputs, so the first is there.
    paths[0] = options.inputs[0];
    paths[1] = options.inputs.size() > 1 ? options.inputs[1] : OggPathOf(options.inputs[0]);
}

// Both sounds, checked for everything that would make a comparison meaningless; false after
// the message.
bool LoadBoth(const std::string paths[2], PcmSound& a, PcmSound& b) {
    // Checks run from load and length to alignment and level, and the first that fails ends the
    // work. Nothing is released here on failure; RunListening releases both sounds on every way
    // out.
    PcmSound* sounds[2] = {&a, &b};
    for (int i = 0; i < 2; ++i) {
        std::string reason;
        if (!LoadListeningSound(paths[i], *sounds[i], reason)) {
            FailLoad(paths[i], reason);
            return false;
        }
        if (sounds[i]->frameCount < static_cast<uint32_t>(kAbShortestLoop)) {
            std::fprintf(stderr,
                         "velmorandquist-cli: %s: %u frames at 44100 Hz is too short to compare "
                         "(0.1 s at least)\n",
                         EscapedForTerminal(paths[i]).c_str(), sounds[i]->frameCount);
            return false;
        }
    }
    if (!AbLengthsMatch(a, b)) {
        std::fprintf(stderr,
                     "velmorandquist-cli: A (%s) has %u frames and B (%s) %u: they differ by more "
                     "than %u frame and cannot be compared\n",
                     EscapedForTerminal(paths[0]).c_str(), a.frameCount,
                     EscapedForTerminal(paths[1]).c_str(), b.frameCount, kAbLengthTolerance);
        return false;
    }
    // Positive when B is the later one: a lag of -12 is reported as A lagging B by 12 frames.
    const int32_t lag = FindTimeOffset(a, b);
    if (lag != 0) {
        std::fprintf(stderr,
                     "velmorandquist-cli: %s lags %s by %d frames: they are not aligned and "
                     "cannot be compared\n",
                     lag > 0 ? "B" : "A", lag > 0 ? "A" : "B", lag > 0 ? lag : -lag);
        return false;
    }
    const double levelA = SoundRmsDb(a);
    const double levelB = SoundRmsDb(b);
    std::fprintf(stderr, "levels (RMS): A %.2f dBFS, B %.2f dBFS, difference %.2f dB\n", levelA,
                 levelB, std::fabs(levelA - levelB));
    // A level difference warns but does not stop the session: -14.0 against -14.3 dBFS is 0.3 dB
    // apart and gets the warning.
    if (std::fabs(levelA - levelB) > levelWarningDb) {
        std::fprintf(stderr,
                     "velmorandquist-cli: warning: the levels differ by more than %.1f dB; a "
                     "level difference alone can be heard\n",
                     levelWarningDb);
    }
    return true;
}

// The files named by their hash as they were loaded; false after the message.
bool DescribeFiles(const std::string paths[2], AbxLogFile files[2]) {
    // Runs before the sound starts, so a file that cannot be hashed ends the session before the
    // user has sat through a test.
    for (int i = 0; i < 2; ++i) {
        files[i].path = paths[i];
        if (!HashFileSha256(paths[i], files[i].bytes, files[i].sha256)) {
            std::fprintf(stderr, "velmorandquist-cli: %s: could not be read again for the log\n",
                         EscapedForTerminal(paths[i]).c_str());
            return false;
        }
    }
    return true;
}

void WriteLog(const CliOptions& options, const AbxRun& abx, const AbxLogFile files[2]) {
    if (options.logPath.empty()) {
        return;
    }
    // A failed log costs a message but leaves the exit status alone, since the test itself was
    // held.
    if (!AppendLogLine(options.logPath, AbxLogLine(abx, files[0], files[1], AbxRecordDate()))) {
        std::fprintf(stderr, "velmorandquist-cli: %s: the log could not be written\n",
                     EscapedForTerminal(options.logPath).c_str());
    }
}

// Each step undoes what the ones before it started when it fails, and the exit status tells which
// one it was.
int RunSession(const CliOptions& options, Session& session, PcmSound& a, PcmSound& b) {
    session.blind = options.mode == CliMode::Abx;
    // The blind test works on this switch, so it is joined to it before any run is started.
    session.blindTest.ab = &session.ab;
    // Drawn before loading, so an unreadable random source is reported without waiting for two
    // files.
    if (session.blind && !StartBlindTestRun(session.blindTest, options.trials, options.seeded,
                                            options.seed, options.practice)) {
        std::fputs("velmorandquist-cli: the system's random source cannot be read\n", stderr);
        return ExitNotLoaded;
    }
    std::string paths[2];
    ChooseFiles(options, paths);
    AbxLogFile files[2];
    // Hashing is left out unless a blind test is to be logged; its result is used by WriteLog
    // alone.
    if (!LoadBoth(paths, a, b) ||
        (session.blind && !options.logPath.empty() && !DescribeFiles(paths, files))) {
        return ExitNotLoaded;
    }
    if (!StartAbSwitch(session.ab, a, b, SideA, SystemSoundBackend())) {
        PrintSoundOutputFailure();
        return ExitNoSoundOutput;
    }
    // The sound is already running here, so a terminal that cannot take keys has to stop it again.
    if (!EnterRawTerminal()) {
        StopAbSwitch(session.ab);
        std::fputs("velmorandquist-cli: the terminal on standard input cannot take keys\n", stderr);
        return ExitUsage;
    }
    // The test's clock starts once keys can be taken.
    StartBlindTrialClock(session.blindTest);
    const KeyOutcome outcome = RunKeys(session);
    // The terminal is put back before anything more is printed, so the messages below appear under
    // its normal settings.
    RestoreTerminal();
    if (showStatus) {
        std::fputs(ClearedLine().c_str(), stderr);
    }
    StopAbSwitch(session.ab);
    // Done whatever the outcome, so a blind test broken off half way is logged too.
    if (session.blind) {
        WriteLog(options, session.blindTest.run, files);
    }
    if (outcome == KeyFinished) {
        if (session.blindTest.run.practice) {
            std::fprintf(stderr, "%s\n", session.note.c_str());  // the last answer's verdict
        }
        PrintAbxResult(session.blindTest.run);
        return ExitPlayed;
    }
    // Quitting is the normal end of a comparison, but in a blind test it leaves trials open and
    // counts as stopped.
    if (outcome == KeyQuit && !session.blind) {
        return ExitPlayed;
    }
    if (session.blind) {
        // current is the number of answers standing: with 3 given out of 16 it says "stopped after
        // 3 of 16 trials".
        std::fprintf(stderr, "velmorandquist-cli: stopped after %zu of %zu trials; no score\n",
                     session.blindTest.run.current, session.blindTest.run.trials.size());
    }
    return ExitPlayStopped;
}

}  // namespace

int RunListening(const CliOptions& options) {
    if (!IsTerminal(StandardStream::Input)) {
        std::fprintf(stderr,
                     "velmorandquist-cli: %s needs a terminal on standard input for "
                     "its keys\n",
                     options.mode == CliMode::Abx ? "--abx" : "--compare");
        return ExitUsage;
    }
    // Settled once, before the first draw; with stderr sent to a file the session runs without a
    // status line.
    showStatus = IsTerminal(StandardStream::Error);
    HandleStopSignals(HandleStopSignal);
    PcmSound a;
    PcmSound b;
    Session session;
    const int result = RunSession(options, session, a, b);
    // Whatever ended the session, the terminal is the user's again and no device callback
    // runs while the process tears down.
    RestoreTerminal();
    // Repeats what RunSession does on most of its ways out, and covers those that return early. It
    // must precede the releases below, because the switch was started on these two sounds.
    StopAbSwitch(session.ab);
    ReleasePcmSound(a);
    ReleasePcmSound(b);
    return result;
}
