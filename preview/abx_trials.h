// The blind test: in each trial X is secretly A or B, the listener says which, and the score
// is judged against guessing. An answer counts only once X was heard in its trial; the record
// of a run keeps the files, the seed, and every trial's X, answer, time and selections.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// What X is in each of count trials (SideA or SideB). Drawn from the system's random source,
// or, when seeded, from a fixed sequence that the same seed always repeats. False when the
// system's source cannot be read.
bool DrawAbxSides(int32_t count, bool seeded, uint64_t seed, std::vector<int32_t>& sides);

// The chance of at least correct right answers out of trials by guessing alone: the one-sided
// binomial tail with p = 1/2; and its base-10 logarithm, which stays exact where the chance
// itself is too small for a double.
double GuessProbability(int32_t correct, int32_t trials);
double GuessProbabilityLog10(int32_t correct, int32_t trials);

// Three significant digits, in scientific notation below 0.0001: 0.0384, 0.000153, 1.53e-05,
// 1.00. 0.00 only for 0.
std::string ProbabilityText(double probability);
// The same for the chance of correct out of trials, however small it is.
std::string GuessProbabilityText(int32_t correct, int32_t trials);

// X must have played this long in a trial before an answer counts: half a second.
constexpr uint64_t kAbxHearFrames = 22050;

struct AbxTrial {
    int32_t x = 0;         // SideA or SideB
    int32_t answer = -1;   // -1 while unanswered
    double seconds = 0.0;  // from the trial's start to its answer
    std::string selections;  // the selections made in the trial, "a", "b" or "x" each
    uint64_t xFrames = 0;    // frames X was heard, once its selection had reached the ear
};

struct AbxRun {
    std::vector<AbxTrial> trials;
    size_t current = 0;  // the trial being answered; trials.size() once all are
    bool practice = false;
    bool seeded = false;
    uint64_t seed = 0;
    char selection = 'a';     // what is selected: 'a', 'b' or 'x'
    int32_t xSerial = -1;     // the serial of the selection of X, while X is selected
    bool xReached = false;    // that selection is heard
    uint64_t xFrom = 0;       // the frames played when it was first seen heard
    double trialStart = 0.0;  // when the current trial started, on the caller's clock
};

enum AbxAnswer : int32_t {
    AnswerRefused = 0,  // X not heard yet in this trial
    AnswerTaken = 1,
    AnswerLast = 2,  // taken, and it was the last trial
};

// Draws the X's; false when the system's source cannot be read.
bool StartAbxRun(AbxRun& run, int32_t count, bool seeded, uint64_t seed, bool practice,
                 double now);
// The side a selection plays in the current trial.
int32_t AbxSelectedSide(const AbxRun& run, char selection);
// A selection ('a', 'b' or 'x') with the serial the switch gave it: made by the listener, or
// made again for them when a trial begins, which the record does not count.
void NoteAbxSelection(AbxRun& run, char selection, int32_t serial, uint64_t framesPlayed,
                      bool byListener);
// What the device plays now, to count the frames of X heard; called often.
void NoteAbxHeard(AbxRun& run, int32_t heardSerial, uint64_t framesPlayed);
bool AbxXHeard(const AbxRun& run, uint64_t framesPlayed);
AbxAnswer AnswerAbx(AbxRun& run, int32_t side, double now, uint64_t framesPlayed);
// Takes back the last answer: its trial is the current one again, its time runs on. False
// when nothing was answered.
bool UndoAbxAnswer(AbxRun& run, double now);
int32_t AbxCorrect(const AbxRun& run);

// A file as the record names it.
struct AbxLogFile {
    std::string path;
    uint64_t bytes = 0;
    std::string sha256;
};

// One line of JSON, without its newline: date, both files, trials, seed ("system" unless
// seeded), practice, finished, each answered trial, and, except in practice, the score and p
// over the trials answered.
std::string AbxLogLine(const AbxRun& run, const AbxLogFile& a, const AbxLogFile& b,
                       const std::string& date);
// Now, in UTC, as the record's date: 2026-12-25T23:59:59Z.
std::string AbxRecordDate();
// Appends line and a newline to the file at path, creating it; false when it cannot.
bool AppendLogLine(const std::string& path, const std::string& line);
