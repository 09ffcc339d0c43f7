/*
 * Draws the hidden side of every trial, counts how long X is heard, takes answers and takes them
 * back, scores them against chance and writes a run as one JSON line. StartAbxRun fills the run;
 * NoteAbxSelection and NoteAbxHeard then gather xFrames for the current trial until AnswerAbx
 * finds enough of them and moves current on. All of this state lies in the caller's AbxRun,
 * without a lock: trials before current are answered, the others are not.
 */
#include "preview/abx_trials.h"

#include "platform/file_streams.h"
#include "platform/random_bytes.h"
#include "preview/ab_switch.h"

#include <chrono>
#include <cmath>
#include <cstdio>

namespace {

// splitmix64: a small generator whose sequence is fixed by its seed on every machine.
uint64_t NextSeeded(uint64_t& state) {
    // The addition wraps modulo 2^64 and comes before the mixing. Any other constant or shift
    // would make a recorded seed repeat different trials.
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace

bool DrawAbxSides(int32_t count, bool seeded, uint64_t seed, std::vector<int32_t>& sides) {
    // A count of zero or less gives no sides. After a failed draw every entry is still SideA, so
    // the result must be checked before sides is used.
    sides.assign(count > 0 ? static_cast<size_t>(count) : 0, SideA);
    if (!seeded) {
        std::vector<uint8_t> bytes(sides.size());
        if (!FillRandomBytes(bytes.data(), bytes.size())) {
            return false;
        }
        for (size_t i = 0; i < sides.size(); ++i) {
            // One byte a trial, of which the lowest bit decides: 128 of the 256 values are odd, so
            // neither side is favoured.
            sides[i] = (bytes[i] & 1) != 0 ? SideB : SideA;
        }
        return true;
    }
    uint64_t state = seed;
    for (int32_t& side : sides) {
        // The top bit of each output decides; taking another would change what a seed repeats.
        side = (NextSeeded(state) >> 63) != 0 ? SideB : SideA;
    }
    return true;
}

double GuessProbabilityLog10(int32_t correct, int32_t trials) {
    // At least 0 right is certain: chance 1, logarithm 0.
    if (trials <= 0 || correct <= 0) {
        return 0.0;
    }
    // More right than trials cannot happen: chance 0, whose logarithm is minus infinity.
    if (correct > trials) {
        return -HUGE_VAL;
    }
    // C(n, k) / 2^n summed in logarithms from the largest term, so that many trials neither
    // overflow nor underflow.
    auto logTerm = [trials](int32_t k) {
        // lgamma(n + 1) is ln(n!), so this is the logarithm of one term.
        return std::lgamma(trials + 1.0) - std::lgamma(k + 1.0) - std::lgamma(trials - k + 1.0) -
               trials * std::log(2.0);
    };
    // The terms grow up to the middle and shrink after it, so the largest one summed is at correct
    // or at the middle. Measured against it, no exp is noticeably above 1. For 12 of 16 the sum is
    // (1820 + 560 + 120 + 16 + 1) / 1820 = 1.383, and the chance 2517 / 65536 = 0.0384.
    const int32_t largest = correct > trials / 2 ? correct : trials / 2;
    const double top = logTerm(largest);
    double sum = 0.0;
    for (int32_t k = correct; k <= trials; ++k) {
        sum += std::exp(logTerm(k) - top);
    }
    const double log10 = (top + std::log(sum)) / std::log(10.0);
    // Rounding can lift a sum that is nearly 1 slightly above it; a chance stays at most 1.
    return log10 > 0.0 ? 0.0 : log10;
}

double GuessProbability(int32_t correct, int32_t trials) {
    return std::pow(10.0, GuessProbabilityLog10(correct, trials));
}

std::string ProbabilityText(double probability) {
    // Negated so that a NaN ends here too.
    if (!(probability > 0.0)) {
        return "0.00";
    }
    // %#.3g: three significant digits, trailing zeros kept, an exponent below 1e-4.
    char text[64];
    std::snprintf(text, sizeof text, "%#.3g", probability);
    return text;
}

std::string GuessProbabilityText(int32_t correct, int32_t trials) {
    const double log10 = GuessProbabilityLog10(correct, trials);
    // The limit keeps clear of about 1e-308, below which doubles lose digits before they reach
    // zero.
    if (log10 > -300.0) {
        return ProbabilityText(std::pow(10.0, log10));
    }
    // Below what a double holds: mantissa and exponent from the logarithm.
    double exponent = std::floor(log10);
    // A logarithm of -350.3 gives exponent -351 and mantissa 10^0.7, written 5.01e-351.
    double mantissa = std::pow(10.0, log10 - exponent);
    // Two decimals would round such a mantissa to 10.00; 9.997e-351 becomes 1.00e-350 instead.
    if (mantissa >= 9.995) {
        mantissa /= 10.0;
        exponent += 1.0;
    }
    char text[64];
    std::snprintf(text, sizeof text, "%.2fe%04d", mantissa, static_cast<int>(exponent));
    return text;
}

bool StartAbxRun(AbxRun& run, int32_t count, bool seeded, uint64_t seed, bool practice,
                 double now) {
    // The earlier run is gone even when the draw fails; what remains then is a run without trials.
    run = AbxRun{};
    std::vector<int32_t> sides;
    if (!DrawAbxSides(count, seeded, seed, sides)) {
        return false;
    }
    for (int32_t side : sides) {
        AbxTrial trial;
        trial.x = side;
        run.trials.push_back(trial);
    }
    run.practice = practice;
    run.seeded = seeded;
    run.seed = seed;
    run.trialStart = now;
    return true;
}

int32_t AbxSelectedSide(const AbxRun& run, char selection) {
    // Once all trials are answered there is no X left, and 'x' falls through to SideA.
    if (selection == 'x' && run.current < run.trials.size()) {
        return run.trials[run.current].x;
    }
    return selection == 'b' ? SideB : SideA;
}

namespace {

// Ends the count of X heard at framesPlayed: X was left, or its trial was.
void CloseXSpan(AbxRun& run, uint64_t framesPlayed) {
    // Spans add up within a trial: three of 8000 frames make 24000, enough for kAbxHearFrames. The
    // comparison with xFrom keeps the unsigned difference from wrapping.
    if (run.xReached && run.current < run.trials.size() && framesPlayed > run.xFrom) {
        run.trials[run.current].xFrames += framesPlayed - run.xFrom;
    }
    run.xReached = false;
}

}  // namespace

void NoteAbxSelection(AbxRun& run, char selection, int32_t serial, uint64_t framesPlayed,
                      bool byListener) {
    // Closed before the selection changes, while xReached and xFrom still describe the old one.
    // After an answer or an undo xReached is already false, so nothing is credited to the wrong
    // trial.
    CloseXSpan(run, framesPlayed);
    run.selection = selection;
    // Selecting X again brings a new serial, and counting resumes only when that one is heard; -1
    // keeps NoteAbxHeard from counting A or B.
    run.xSerial = selection == 'x' ? serial : -1;
    if (byListener && run.current < run.trials.size()) {
        run.trials[run.current].selections += selection;
    }
}

void NoteAbxHeard(AbxRun& run, int32_t heardSerial, uint64_t framesPlayed) {
    // Serials only grow: the selection of X, or a later one of the same X (after an answer
    // or a seek), is what plays.
    if (run.xSerial >= 0 && !run.xReached && heardSerial >= run.xSerial) {
        run.xReached = true;
        // Counted from the first call that sees X heard, so calls that come late shorten the span.
        run.xFrom = framesPlayed;
    }
}

bool AbxXHeard(const AbxRun& run, uint64_t framesPlayed) {
    if (run.current >= run.trials.size()) {
        return false;
    }
    uint64_t frames = run.trials[run.current].xFrames;
    // The open span is added without being closed, so asking changes nothing.
    if (run.xReached && framesPlayed > run.xFrom) {
        frames += framesPlayed - run.xFrom;
    }
    return frames >= kAbxHearFrames;
}

AbxAnswer AnswerAbx(AbxRun& run, int32_t side, double now, uint64_t framesPlayed) {
    // Also refuses once every trial is answered, which keeps the index below in range.
    if (!AbxXHeard(run, framesPlayed)) {
        return AnswerRefused;
    }
    // Must come before current moves on, or the frames would go to the next trial.
    CloseXSpan(run, framesPlayed);
    AbxTrial& trial = run.trials[run.current];
    trial.answer = side == SideB ? SideB : SideA;
    trial.seconds = now - run.trialStart;
    ++run.current;
    run.trialStart = now;
    return run.current == run.trials.size() ? AnswerLast : AnswerTaken;
}

bool UndoAbxAnswer(AbxRun& run, double now) {
    if (run.current == 0) {
        return false;
    }
    // The X heard of the trial left now is not counted; the trial taken back keeps its own.
    run.xReached = false;
    --run.current;
    AbxTrial& trial = run.trials[run.current];
    // The trial's selections stay, and later ones are appended to them.
    trial.answer = -1;
    // A trial answered after 8 s and taken back at 100 starts at 92; answered again at 103, it
    // took 11 s.
    run.trialStart = now - trial.seconds;
    return true;
}

int32_t AbxCorrect(const AbxRun& run) {
    int32_t correct = 0;
    for (size_t i = 0; i < run.current; ++i) {
        correct += run.trials[i].answer == run.trials[i].x ? 1 : 0;
    }
    return correct;
}

namespace {

// A JSON string of a path's bytes: valid UTF-8 as it is, other bytes as the text \xHH.
std::string JsonString(const std::string& text) {
    std::string json = "\"";
    size_t i = 0;
    while (i < text.size()) {
        const uint8_t byte = static_cast<uint8_t>(text[i]);
        char escape[16];
        if (byte == '"' || byte == '\\') {
            json += '\\';
            json += static_cast<char>(byte);
            ++i;
            continue;
        }
        if (byte < 0x20 || byte == 0x7F) {
            std::snprintf(escape, sizeof escape, "\\u%04x", byte);
            json += escape;
            ++i;
            continue;
        }
        // The lead byte's high bits give the length; 0 marks a byte that cannot begin a character.
        size_t length = byte < 0x80           ? 1
                        : (byte >> 5) == 0x6  ? 2
                        : (byte >> 4) == 0xE  ? 3
                        : (byte >> 3) == 0x1E ? 4
                                              : 0;
        // The length is tested first, so the loop never reads past the end of text.
        bool valid = length != 0 && i + length <= text.size();
        for (size_t k = 1; valid && k < length; ++k) {
            valid = (static_cast<uint8_t>(text[i + k]) & 0xC0) == 0x80;
        }
        if (!valid) {
            // Two backslashes are written, which a JSON reader turns back into one: byte FF reads
            // as \xFF.
            std::snprintf(escape, sizeof escape, "\\\\x%02X", byte);
            json += escape;
            ++i;
            continue;
        }
        json.append(text, i, length);
        i += length;
    }
    return json + "\"";
}

std::string JsonFile(const AbxLogFile& file) {
    // The hash goes in unescaped, so it must hold nothing that JSON would need escaped.
    return "{\"path\":" + JsonString(file.path) + ",\"bytes\":" + std::to_string(file.bytes) +
           ",\"sha256\":\"" + file.sha256 + "\"}";
}

// The quotes are part of the result, so that an unanswered trial can have a bare null instead.
const char* SideLetter(int32_t side) { return side == SideB ? "\"B\"" : "\"A\""; }

}  // namespace

std::string AbxLogLine(const AbxRun& run, const AbxLogFile& a, const AbxLogFile& b,
                       const std::string& date) {
    const int32_t count = static_cast<int32_t>(run.trials.size());
    std::string line = "{\"date\":" + JsonString(date) + ",\"a\":" + JsonFile(a) +
                       ",\"b\":" + JsonFile(b) + ",\"trials\":" + std::to_string(count) +
                       ",\"seed\":" + (run.seeded ? std::to_string(run.seed) : "\"system\"") +
                       ",\"practice\":" + (run.practice ? "true" : "false") +
                       ",\"finished\":" + (run.current == run.trials.size() ? "true" : "false") +
                       ",\"answers\":[";
    for (size_t i = 0; i < run.trials.size(); ++i) {
        const AbxTrial& trial = run.trials[i];
        // A trial from current on is still written if the listener selected in it, with null as
        // answer and time.
        if (i >= run.current && trial.selections.empty()) {
            break;  // the trials never reached
        }
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.3f", trial.seconds);
        line += std::string(i == 0 ? "" : ",") + "{\"x\":" + SideLetter(trial.x) +
                ",\"answer\":" + (trial.answer < 0 ? "null" : SideLetter(trial.answer)) +
                ",\"seconds\":" + (trial.answer < 0 ? "null" : seconds) +
                ",\"selections\":" + JsonString(trial.selections) + "}";
    }
    line += "]";
    if (!run.practice) {
        // The score covers the trials answered, not those planned; with none answered p is 1.00.
        const int32_t answered = static_cast<int32_t>(run.current);
        line += ",\"answered\":" + std::to_string(answered) +
                ",\"correct\":" + std::to_string(AbxCorrect(run)) +
                ",\"p\":" + GuessProbabilityText(AbxCorrect(run), answered);
    }
    return line + "}";
}

std::string AbxRecordDate() {
    // The calendar of the standard library, which needs no thread-safe gmtime of the system's:
    // the system clock counts from 1970 in UTC without leap seconds, as time_t does.
    using namespace std::chrono;
    // Rounded down, so that what remains after taking off the day lies within 0 to 86399 seconds.
    const sys_seconds now = floor<seconds>(system_clock::now());
    const sys_days day = floor<days>(now);
    const year_month_day date{day};
    const hh_mm_ss<seconds> time{now - day};
    char text[64];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02dZ",
                  static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                  static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
                  static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

bool AppendLogLine(const std::string& path, const std::string& line) {
    // Binary mode keeps the newline a single byte on every platform.
    FILE* file = OpenFileStream(path, "ab");
    if (file == nullptr) {
        return false;
    }
    const bool written = std::fwrite(line.data(), 1, line.size(), file) == line.size() &&
                         std::fputc('\n', file) != EOF;
    // Closing comes first in the condition so that it happens even after a failed write; buffered
    // bytes may fail only there.
    return std::fclose(file) == 0 && written;
}
